/*
 * Writes the settings as tab-separated text, one line per user and conference under a header.
 * SettingsReport prepares the conference columns once, and appendUser puts them around each user's
 * own values. runSettingsReport walks the users in order, copies each record out and hands the
 * text to the caller's write function in large pieces.
 */
#include "cli/settings_report.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "data/network_change.h"
#include "text/cp437.h"
#include "data/host_records.h"
#include "data/settings.h"

namespace veldor {

namespace {

constexpr std::size_t kPieceSize = 64 * 1024;

void appendNumber(std::string& out, std::int64_t value) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room and its error code needs no test.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

}  // namespace

std::string_view reportHeader() {
    // The order of these names must match the order in which the constructor and appendUser lay
    // out the columns.
    return "user\tuserName\tconference\tconferenceName\tnetwork\tprivate\tqueued\taccess\tlastRead"
           "\thighMessage\n";
}

SettingsReport::SettingsReport(Board& board) {
    conferences_.reserve(static_cast<std::size_t>(board.conferenceCount));
    forEachHostRecord(board.files, kConferencesFile, board.conferenceCount,
                      [&](std::int64_t index, std::span<const std::uint8_t> bytes) {
                          const ConferenceRecord record = decodeConferenceRecord(bytes);
                          ConferenceText& text = conferences_.emplace_back();
                          text.middle += '\t';
                          // The index counts from 1 while the report shows the board's numbering
                          // from 0, so index 1 prints as 0.
                          appendNumber(text.middle, index - 1);
                          text.middle += '\t';
                          cp437::appendGlyphsUtf8(text.middle, record.name);
                          text.middle += '\t';
                          cp437::appendGlyphsUtf8(text.middle, networkText(record));
                          text.middle += '\t';
                          appendNumber(text.middle, record.isPrivate);
                          text.middle += '\t';
                          text.tail += '\t';
                          appendNumber(text.tail, record.highMessage);
                          text.tail += '\n';
                      });
}

void SettingsReport::appendUser(std::string& out, std::int64_t user, std::string_view userName,
                                std::span<const std::uint8_t> record) const {
    // A line is start + middle + the three entry values + tail. User 7 named ANN, with 1, 1 and
    // 250 in conference 0, gives "7, ANN", then the conference's four columns, then "1, 1, 250"
    // and the highest message, with tabs for the commas.
    std::string start;
    appendNumber(start, user);
    start += '\t';
    cp437::appendGlyphsUtf8(start, userName);
    for (std::size_t c = 0; c < conferences_.size(); ++c) {
        const ConferenceEntry entry = decodeEntry(record, static_cast<std::int64_t>(c) + 1);
        out += start;
        out += conferences_[c].middle;
        appendNumber(out, entry.queued);
        out += '\t';
        appendNumber(out, entry.access);
        out += '\t';
        appendNumber(out, entry.lastRead);
        out += conferences_[c].tail;
    }
}

void runSettingsReport(Board& board, const UserSpan& users,
                       const std::function<bool(std::string_view)>& write) {
    const SettingsReport report(board);
    // USERS.SUP is opened once for the whole report; each record is copied out under its shared
    // lock, and its lines are made after the lock is let go.
    const SettingsFile file = board.settingsFile(SettingsAccess::ReadOnly);
    // Refused before the first line when the last user's record cannot lie in a file.
    if (users.last >= users.first) file.requireRecordFits(users.last);
    SettingsPass settings(file);
    std::vector<std::uint8_t> record;
    // The header travels in the first piece, so an empty span of users still yields the header
    // alone.
    std::string piece(reportHeader());
    for (std::int64_t user = users.first; user <= users.last; ++user) {
        const UserRecord account = decodeUserRecord(readHostRecord(board.files, kUsersFile, user));
        settings.update(user, [&record](std::span<std::uint8_t> bytes) {
            record.assign(bytes.begin(), bytes.end());
        });
        report.appendUser(piece, user, account.name, record);
        // Tested after a whole user, so a piece ends at a line end and may exceed kPieceSize. A
        // false from write ends the report at once, with no further records read.
        if (piece.size() >= kPieceSize) {
            if (!write(piece)) return;
            piece.clear();
        }
    }
    if (!piece.empty()) write(piece);
}

}  // namespace veldor
