/*
 * Builds the tab-separated settings report, doing once whatever is the same for every user. The
 * SettingsReport constructor reads the conferences and keeps the ready text that surrounds the
 * numbers of each line; appendUser then fills in one user's name and entry values.
 * runSettingsReport walks the users in order, gathers their lines in one string and hands it to
 * the writer whenever it has grown large enough.
 */
#include "bulk/report_writer.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/host_records.h"
#include "data/network_change.h"
#include "data/settings.h"
#include "system/program_end.h"
#include "text/cp437.h"

namespace veldor {

namespace {

// A threshold, not a maximum: the size is looked at only after a whole user has been added, so a
// piece can be longer and never splits a user's lines.
constexpr std::size_t kPieceSize = 64 * 1024;

void appendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

}  // namespace

std::string_view reportHeader() {
    return "user\tuserName\tconference\tconferenceName\tnetwork\tprivate\tqueued\taccess\tlastRead"
           "\thighMessage\tauxWord\n";
}

SettingsReport::SettingsReport(Board& board, const std::optional<std::string>& network) {
    if (!network) conferences_.reserve(static_cast<std::size_t>(board.conferenceCount));
    forEachHostRecord(board.files, kConferencesFile, board.conferenceCount,
                      [&](std::int64_t index, std::span<const std::uint8_t> bytes) {
                          const ConferenceRecord record = decodeConferenceRecord(bytes);
                          const std::string networkOf = networkText(record);
                          // A conference filtered out leaves no text, but those kept hold their
                          // own index, which still finds their entry in the record.
                          if (network && networkOf != *network) return;
                          ConferenceText& text = conferences_.emplace_back();
                          text.index = index;
                          text.middle += '\t';
                          appendNumber(text.middle, index - 1);
                          text.middle += '\t';
                          cp437::appendGlyphsUtf8(text.middle, record.name);
                          text.middle += '\t';
                          cp437::appendGlyphsUtf8(text.middle, networkOf);
                          text.middle += '\t';
                          appendNumber(text.middle, record.isPrivate);
                          text.middle += '\t';
                          text.tail += '\t';
                          appendNumber(text.tail, record.highMessage);
                          text.tail += '\t';
                          fixedLength_ += text.middle.size() + text.tail.size();
                      });
    // Counts all the board's conferences, even when a network was given, because a settings record
    // holds an entry for each of them.
    conferenceEntriesLength_ = board.conferenceCount * kConferenceEntryLength;
}

void SettingsReport::appendUser(std::string& out, std::int64_t user, std::string_view userName,
                                std::span<const std::uint8_t> record) const {
    // The subspan calls below do no checking of their own, so a record too short for the entries
    // is refused here.
    if (static_cast<std::int64_t>(record.size()) < conferenceEntriesLength_) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    std::string start;
    appendNumber(start, user);
    start += '\t';
    cp437::appendGlyphsUtf8(start, userName);
    // The user's lines go straight into room made for the longest they can be, and the string
    // is cut to what they took: one size check for the user, not one for each piece of a line.
    constexpr std::size_t kNumbersAtMost = 6 + 6 + 11 + 6 + 4;  // three int16, an int32, tabs
    const std::size_t was = out.size();
    // The room is the start and 33 bytes of numbers for each conference, plus all the fixed text.
    // Two conferences with a start of 8 bytes and 40 bytes of fixed text get 2 * (8 + 33) + 40 =
    // 122 bytes. The copies below rely on this bound, so a new column has to be counted in it.
    out.resize(was + conferences_.size() * (start.size() + kNumbersAtMost) + fixedLength_);
    // The string must not be resized until the lines are done, or these pointers would dangle.
    char* at = out.data() + was;
    char* const end = out.data() + out.size();
    const auto put = [&at](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    const auto number = [&at, end](std::int64_t value) { at = std::to_chars(at, end, value).ptr; };
    for (const ConferenceText& conference : conferences_) {
        // The index counts from 1, so conference 3 starts two entry lengths into the record.
        const ConferenceEntry entry = loadEntry(record.subspan(
            static_cast<std::size_t>((conference.index - 1) * kConferenceEntryLength),
            kConferenceEntryLength));
        put(start);
        put(conference.middle);
        number(entry.queued);
        *at++ = '\t';
        number(entry.access);
        *at++ = '\t';
        number(entry.lastRead);
        put(conference.tail);
        number(entry.auxWord);
        *at++ = '\n';
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

void runSettingsReport(Board& board, const UserSpan& users,
                       const std::function<bool(std::string_view)>& write) {
    runSettingsReport(board, SettingsReport(board), users, write);
}

void runSettingsReport(Board& board, const SettingsReport& report, const UserSpan& users,
                       const std::function<bool(std::string_view)>& write) {
    // USERS.SUP is opened once for the whole report; each record is copied out under its shared
    // lock, and its lines are made after the lock is let go.
    const SettingsFile file = board.settingsFile(SettingsAccess::ReadOnly);
    // Refused before the first line when the last user's record cannot lie in a file.
    if (users.last >= users.first) file.requireRecordFits(users.last);
    SettingsPass settings(file);
    std::vector<std::uint8_t> record;
    std::string piece(reportHeader());
    for (std::int64_t user = users.first; user <= users.last; ++user) {
        const UserRecord account = decodeUserRecord(readHostRecord(board.files, kUsersFile, user));
        // The bytes are copied because the span is used only within the call; assign also lets the
        // vector's memory serve the next user.
        settings.update(user, [&record](std::span<std::uint8_t> bytes) {
            record.assign(bytes.begin(), bytes.end());
        });
        report.appendUser(piece, user, account.name, record);
        if (piece.size() >= kPieceSize) {
            if (!write(piece)) return;
            piece.clear();
        }
    }
    // The piece began with the header, so an empty span of users still writes the header line.
    if (!piece.empty()) write(piece);
}

}  // namespace veldor
