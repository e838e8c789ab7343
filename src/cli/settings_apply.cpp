/*
 * Reads a settings text into lines and writes a list of setting changes into the users' records.
 * readSettingsText passes blocks through LineSplitter to a SettingsText, and boardForText supplies
 * counts and names looked up on demand. A change's entry number is (user - 1) * conferences +
 * (conference - 1), with users and conferences counted from 1. The remaining functions divide by
 * the conference count to get the user back, so they need the changes in ascending entry order.
 * runSettingsApply then makes one update per user.
 */
#include "cli/settings_apply.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "data/host_records.h"
#include "data/settings.h"
#include "system/block_buffer.h"
#include "system/program_end.h"
#include "text/cp437.h"

namespace veldor {

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

// Hands each whole line of the bytes to the text, keeping a line cut by the end of the block in
// `partial` until the rest comes. A line too long to keep is dropped as it comes and told once.
class LineSplitter {
  public:
    explicit LineSplitter(SettingsText& text) : text_(text) {}

    // Stops in mid-block once the text has enough faults. What is left of the block is dropped,
    // and partial_ is empty by then because a fault comes only with a finished line.
    void take(const char* bytes, std::size_t length) {
        const char* const end = bytes + length;
        while (bytes < end && !text_.enoughFaults()) {
            const auto* newline = static_cast<const char*>(std::memchr(bytes, '\n', end - bytes));
            const char* lineEnd = newline ? newline : end;
            // A line lying whole within the block is passed on without a copy. One begun in an
            // earlier block must go through partial_, or its first part would be lost.
            if (partial_.empty() && !tooLong_ && newline) {
                line({bytes, static_cast<std::size_t>(lineEnd - bytes)});
            } else {
                append(bytes, static_cast<std::size_t>(lineEnd - bytes));
                if (newline) endLine();
            }
            bytes = newline ? newline + 1 : end;
        }
    }

    // The end of the text: a last line without its line end is a line too.
    void end() {
        // A text that ends with a line end leaves nothing pending here, so no empty extra line is
        // counted.
        if (!partial_.empty() || tooLong_) endLine();
    }

  private:
    void append(const char* bytes, std::size_t length) {
        if (tooLong_) return;
        // One byte more than a line may hold: a CR before the LF is not the line's.
        if (partial_.size() + length > kLongestLine + 1) {
            tooLong_ = true;
            partial_.clear();
            return;
        }
        partial_.append(bytes, length);
    }
    void endLine() {
        if (tooLong_) {
            text_.addLongLine();
        } else {
            line(partial_);
        }
        partial_.clear();
        tooLong_ = false;
    }
    void line(std::string_view text) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        // Both paths need this test: a line taken straight from the block has met no limit yet,
        // and append() lets one extra byte through, which is too many if it was not a CR.
        if (text.size() > kLongestLine) {
            text_.addLongLine();
        } else {
            text_.addLine(text);
        }
    }

    SettingsText& text_;
    std::string partial_;
    bool tooLong_ = false;
};

}  // namespace

void readSettingsText(int descriptor, const std::string& name, SettingsText& text) {
    BlockBuffer block;
    block.resize(kReadBlock);
    LineSplitter lines(text);
    while (!text.enoughFaults()) {
        const ssize_t got = ::read(descriptor, block.data(), kReadBlock);
        if (got < 0) {
            // A signal can interrupt the read without an error in the file. Unless the program is
            // to end, the same read is tried again.
            if (errno == EINTR) {
                endIfTerminationRequested();
                continue;
            }
            // errno is copied first, as later calls may change it. The code below relies on
            // fileError not returning: a negative count cast to size_t would become a huge length.
            const int error = errno;
            fileError(errorForErrno(error, FileStep::Read), name, std::strerror(error));
        }
        if (got == 0) break;
        lines.take(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(got));
    }
    lines.end();
    text.finish();
}

BoardForText boardForText(Board& board) {
    struct Names {
        std::int64_t user = 0;  // whose name `userName` holds; 0: none yet
        std::string userName;
        std::vector<std::string> conferenceNames;
        bool conferencesRead = false;
    };
    // Shared ownership lets copies of the two functions use one cache and keeps it alive after
    // this function returns. The board is held by reference and must outlive them.
    auto names = std::make_shared<Names>();
    BoardForText facts;
    facts.userCount = board.userCount;
    facts.conferenceCount = board.conferenceCount;
    // The lines of one user come together: the name is read once for them.
    facts.userName = [&board, names](std::int64_t user) -> std::string_view {
        // The returned view points into the cached string, so it holds only until a different user
        // is asked for.
        if (names->user != user) {
            const UserRecord record =
                decodeUserRecord(readHostRecord(board.files, kUsersFile, user));
            names->userName.clear();
            cp437::appendGlyphsUtf8(names->userName, record.name);
            names->user = user;
        }
        return names->userName;
    };
    facts.conferenceName = [&board, names](std::int64_t index) -> std::string_view {
        // The conference names are read together at the first request, so a text that never needs
        // one costs no pass over the file.
        if (!names->conferencesRead) {
            names->conferenceNames.reserve(static_cast<std::size_t>(board.conferenceCount));
            forEachHostRecord(board.files, kConferencesFile, board.conferenceCount,
                              [&](std::int64_t, std::span<const std::uint8_t> bytes) {
                                  std::string& name = names->conferenceNames.emplace_back();
                                  cp437::appendGlyphsUtf8(name, decodeConferenceRecord(bytes).name);
                              });
            names->conferencesRead = true;
        }
        // The index counts from 1 and is not checked here: the caller must keep it within 1 to
        // conferenceCount.
        return names->conferenceNames[static_cast<std::size_t>(index - 1)];
    };
    return facts;
}

std::span<const SettingChange> changesOfUsers(std::span<const SettingChange> changes,
                                              std::int64_t conferenceCount, const UserSpan& users) {
    const auto conferences = static_cast<std::uint64_t>(conferenceCount);
    const auto before = [](const SettingChange& change, std::uint64_t entry) {
        return change.entry < entry;
    };
    // Finds the half-open range by binary search. With 10 conferences, users 2 to 3 cover entries
    // 10 to 29: the bounds are (2 - 1) * 10 = 10 and 3 * 10 = 30. The result is a view into the
    // caller's changes, empty when none falls in the range.
    const auto first = std::lower_bound(changes.begin(), changes.end(),
                                        static_cast<std::uint64_t>(users.first - 1) * conferences,
                                        before);
    const auto last = std::lower_bound(first, changes.end(),
                                       static_cast<std::uint64_t>(users.last) * conferences, before);
    return {first, last};
}

// Counts the places where the user differs from the one before, starting from 0, which is no
// user's number. With 10 conferences, entries 3, 7 and 12 belong to users 1, 1 and 2, giving 2.
// The conference count must not be 0 if there are changes.
std::int64_t usersIn(std::span<const SettingChange> changes, std::int64_t conferenceCount) {
    const auto conferences = static_cast<std::uint64_t>(conferenceCount);
    std::int64_t users = 0;
    std::uint64_t previous = 0;
    for (const SettingChange& change : changes) {
        const std::uint64_t user = change.entry / conferences + 1;
        users += user != previous;
        previous = user;
    }
    return users;
}

namespace {

// Sets the change's fields in its entry of the record; whether the entry's bytes changed.
bool applyChange(std::span<std::uint8_t> record, std::int64_t conferenceIndex,
                 const SettingChange& change) {
    ConferenceEntry entry = decodeEntry(record, conferenceIndex);
    const ConferenceEntry was = entry;
    // Fields whose bit is not set keep the value the record holds now.
    if (change.fields & kSetsQueued) entry.queued = change.queued;
    if (change.fields & kSetsAccess) entry.access = change.access;
    if (change.fields & kSetsLastRead) entry.lastRead = change.lastRead;
    if (change.fields & kSetsAuxWord) entry.auxWord = change.auxWord;
    // An entry that already has the wanted values is left untouched and reported as unchanged,
    // which feeds the alreadySo count.
    if (entry == was) return false;
    const auto bytes = encodeEntry(entry);
    std::copy(bytes.begin(), bytes.end(),
              record.begin() + (conferenceIndex - 1) * kConferenceEntryLength);
    return true;
}

}  // namespace

void runSettingsApply(Board& board, const SettingsApply& apply, BatchCounts& counts,
                      const std::function<bool()>& stopRequested,
                      const std::function<void(const BatchCounts&)>& afterUser,
                      const std::function<void(std::int64_t user)>& onSkipped) {
    const auto conferences = static_cast<std::uint64_t>(apply.conferenceCount);
    // A dry run opens the settings read-only but goes through the same loop and the same counting.
    SettingsPass pass(
        board.settingsFile(apply.dryRun ? SettingsAccess::ReadOnly : SettingsAccess::ReadWrite));
    const std::span<const SettingChange> changes = apply.changes;
    for (std::size_t first = 0; first < changes.size();) {
        // Asked between users, so a stop never leaves one user's changes half made.
        if (stopRequested && stopRequested()) return;
        // With 10 conferences, entry 25 gives user index 2, hence user 3, and 25 % 10 + 1 =
        // conference 6.
        const std::uint64_t userIndex = changes[first].entry / conferences;
        std::size_t last = first;
        while (last < changes.size() && changes[last].entry / conferences == userIndex) ++last;
        const auto user = static_cast<std::int64_t>(userIndex) + 1;
        std::int64_t changed = 0;
        const bool done = pass.update(
            user,
            [&](std::span<std::uint8_t> record) {
                // Reset inside the callback, so the count would cover just the latest run if the
                // record were handed over more than once.
                changed = 0;
                for (std::size_t i = first; i < last; ++i) {
                    const auto index = static_cast<std::int64_t>(changes[i].entry % conferences) + 1;
                    changed += applyChange(record, index, changes[i]);
                }
            },
            apply.skipLocked ? SettingsPass::WhenLocked::Skip : SettingsPass::WhenLocked::Fail);
        // A skipped user counts here too, but its changes go into neither changed nor alreadySo.
        // For a user that was done, 5 changes of which 2 altered the record add 2 and 3.
        counts.users += 1;
        if (done) {
            counts.changed += changed;
            counts.alreadySo += static_cast<std::int64_t>(last - first) - changed;
        } else {
            counts.skipped += 1;
            if (onSkipped) onSkipped(user);
        }
        if (afterUser) afterUser(counts);
        first = last;
    }
}

}  // namespace veldor
