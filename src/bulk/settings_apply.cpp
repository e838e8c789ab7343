#include "bulk/settings_apply.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "data/host_records.h"
#include "data/record_writes.h"
#include "data/settings.h"
#include "system/program_end.h"
#include "text/cp437.h"

namespace veldor {

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

// Hands each whole line of the bytes to the text, keeping a line cut by the end of the block in
// `partial` until the rest comes. A line too long to keep is told as soon as it is seen to be.
class LineSplitter {
  public:
    explicit LineSplitter(SettingsText& text) : text_(text) {}

    void take(const char* bytes, std::size_t length) {
        const char* const end = bytes + length;
        while (bytes < end && !text_.readEnough()) {
            const auto* newline = static_cast<const char*>(std::memchr(bytes, '\n', end - bytes));
            const char* lineEnd = newline ? newline : end;
            const auto lineLength = static_cast<std::size_t>(lineEnd - bytes);
            // One byte more than a line may hold: a CR before the LF is not the line's.
            if (partial_.size() + lineLength > kLongestLine + 1) {
                text_.addLongLine();
                return;
            }
            if (partial_.empty() && newline) {
                line({bytes, lineLength});
            } else {
                partial_.append(bytes, lineLength);
                if (newline) {
                    line(partial_);
                    partial_.clear();
                }
            }
            bytes = newline ? newline + 1 : end;
        }
    }

    // The end of the text: a last line without its line end is a line too.
    void end() {
        if (!partial_.empty() && !text_.readEnough()) line(partial_);
    }

  private:
    void line(std::string_view text) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.size() > kLongestLine) {
            text_.addLongLine();
        } else {
            text_.addLine(text);
        }
    }

    SettingsText& text_;
    std::string partial_;
};

}  // namespace

void readSettingsText(int descriptor, const std::string& name, SettingsText& text) {
    // Plain memory: a cache line's alignment (BlockBuffer) buys nothing measurable on these
    // reads (make compare WHICH=apply, BEFORE= a build that aligns it: within the noise).
    std::vector<std::uint8_t> block;
    try {
        block.resize(kReadBlock);
    } catch (const std::bad_alloc&) {
        fatalError(ErrorCode::OutOfMemory);
    }
    LineSplitter lines(text);
    while (!text.readEnough()) {
        const ssize_t got = ::read(descriptor, block.data(), kReadBlock);
        if (got < 0) {
            if (errno == EINTR) {
                endIfTerminationRequested();
                continue;
            }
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
    auto names = std::make_shared<Names>();
    BoardForText facts;
    facts.userCount = board.userCount;
    facts.conferenceCount = board.conferenceCount;
    // The lines of one user come together: the name is read once for them.
    facts.userName = [&board, names](std::int64_t user) -> std::string_view {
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
        if (!names->conferencesRead) {
            names->conferenceNames.reserve(static_cast<std::size_t>(board.conferenceCount));
            forEachHostRecord(board.files, kConferencesFile, board.conferenceCount,
                              [&](std::int64_t, std::span<const std::uint8_t> bytes) {
                                  std::string& name = names->conferenceNames.emplace_back();
                                  cp437::appendGlyphsUtf8(name, decodeConferenceRecord(bytes).name);
                              });
            names->conferencesRead = true;
        }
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
    const auto first =
        std::lower_bound(changes.begin(), changes.end(),
                         static_cast<std::uint64_t>(users.first - 1) * conferences, before);
    const auto last = std::lower_bound(
        first, changes.end(), static_cast<std::uint64_t>(users.last) * conferences, before);
    return {first, last};
}

namespace {

// The changes of one user, which follow one another: from `first` up to the first change of the
// next user. One division for the user, none for each change.
struct UserChanges {
    std::uint64_t userIndex = 0;  // user - 1
    std::size_t first = 0;
    std::size_t last = 0;  // one past
};
UserChanges userChangesAt(std::span<const SettingChange> changes, std::size_t first,
                          std::uint64_t conferences) {
    UserChanges user{changes[first].entry / conferences, first, first};
    const std::uint64_t nextUser = (user.userIndex + 1) * conferences;
    while (user.last < changes.size() && changes[user.last].entry < nextUser) ++user.last;
    return user;
}

// Sets the change's fields in the entry's ten bytes; whether the entry changed. Every field is
// held at its width, so an entry equal to the one read has its bytes as they were.
bool applyChange(std::span<std::uint8_t> bytes, const SettingChange& change) {
    const ConferenceEntry was = loadEntry(bytes);
    ConferenceEntry entry = was;
    if (change.fields.has(EntryField::Queued)) entry.queued = change.queued;
    if (change.fields.has(EntryField::Access)) entry.access = change.access;
    if (change.fields.has(EntryField::LastRead)) entry.lastRead = change.lastRead;
    if (change.fields.has(EntryField::AuxWord)) entry.auxWord = change.auxWord;
    if (entry == was) return false;
    storeEntry(bytes, entry);
    return true;
}

}  // namespace

std::int64_t usersIn(std::span<const SettingChange> changes, std::int64_t conferenceCount) {
    const auto conferences = static_cast<std::uint64_t>(conferenceCount);
    std::int64_t users = 0;
    for (std::size_t first = 0; first < changes.size(); ++users) {
        first = userChangesAt(changes, first, conferences).last;
    }
    return users;
}

void runSettingsApply(Board& board, const SettingsApply& apply, BatchCounts& counts,
                      BatchObserver&& observer) {
    runSettingsApply(board, apply, counts, observer);
}

void runSettingsApply(Board& board, const SettingsApply& apply, BatchCounts& counts,
                      BatchObserver& observer) {
    const auto conferences = static_cast<std::uint64_t>(apply.conferenceCount);
    const SettingsFile file =
        board.settingsFile(apply.dryRun ? SettingsAccess::ReadOnly : SettingsAccess::ReadWrite);
    const std::span<const SettingChange> changes = apply.changes;
    // The changes go user after user: when the last one's record fits in a file, every one's
    // does, and one that does not is refused before anything is opened or written.
    if (conferences > 0 && !changes.empty()) {
        file.requireRecordFits(static_cast<std::int64_t>(changes.back().entry / conferences) + 1);
    }
    // A USERS.SUP that may be read but not written refuses the run here, not at the first
    // user whose record changes.
    if (!apply.dryRun) file.requireWritable();
    SettingsPass pass(file);
    observer.passOpened();
    std::vector<RecordRange> runs;  // of the user's entries that the text gives
    runCountedPass(pass, counts, [&] {
        for (std::size_t first = 0; first < changes.size();) {
            if (observer.stopRequested()) break;
            const UserChanges user = userChangesAt(changes, first, conferences);
            const std::uint64_t userStart = user.userIndex * conferences;
            // Only the entries the text gives are read, and only those that change are written.
            runs.clear();
            for (std::size_t i = user.first; i < user.last; ++i) {
                const auto at = static_cast<std::int64_t>(changes[i].entry - userStart) *
                                kConferenceEntryLength;
                if (!runs.empty() && runs.back().end() == at) {
                    runs.back().length += kConferenceEntryLength;
                } else {
                    runs.push_back({at, kConferenceEntryLength});
                }
            }
            std::int64_t changed = 0;
            const bool done = pass.update(
                static_cast<std::int64_t>(user.userIndex) + 1, runs,
                [&](std::span<std::uint8_t> entries) {
                    // The entries lie one after another, in the order of the changes.
                    changed = 0;
                    std::size_t at = 0;
                    for (std::size_t i = user.first; i < user.last; ++i) {
                        changed +=
                            applyChange(entries.subspan(at, kConferenceEntryLength), changes[i]);
                        at += kConferenceEntryLength;
                    }
                },
                apply.skipLocked ? SettingsPass::WhenLocked::Skip : SettingsPass::WhenLocked::Fail);
            counts.users += 1;
            if (done) {
                counts.changed += changed;
                counts.alreadySo += static_cast<std::int64_t>(user.last - user.first) - changed;
            } else {
                counts.skipped += 1;
                observer.userSkipped(static_cast<std::int64_t>(user.userIndex) + 1);
            }
            observer.userDone(counts);
            first = user.last;
        }
    });
}

}  // namespace veldor
