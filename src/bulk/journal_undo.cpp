/*
 * Puts the fields that one journalled change wrote back to their earlier values, user by user, and
 * words the outcome as text. The change's runs are first grouped by user; each user's byte ranges
 * are then joined and handed to one SettingsPass update, in which undoRun gets every run's slice
 * of the bytes, newest run first. Counts and moved fields are gathered per user and join the
 * totals after the update. runJournalUndo does not call undoRefusal itself, so a caller has to ask
 * that first.
 */
#include "bulk/journal_undo.h"

#include <algorithm>
#include <map>

#include "data/settings_pass.h"

namespace veldor {

std::optional<std::string> undoRefusal(const Board& board, const JournalChange& change) {
    const ChangeHeader& header = change.header;
    // Both counts have to match, because a run names its bytes by their offset in a user's record,
    // and on a board of another shape that offset could fall on another field.
    if (header.conferenceCount == board.conferenceCount &&
        header.fileAreaCount == board.fileAreaCount) {
        return std::nullopt;
    }
    return "change " + std::to_string(header.id) + " was made when the board had " +
           std::to_string(header.conferenceCount) + " conferences and " +
           std::to_string(header.fileAreaCount) + " file areas; it has " +
           std::to_string(board.conferenceCount) + " and " + std::to_string(board.fileAreaCount) +
           " now, so its places in USERS.SUP are not the same";
}

namespace {

// The runs of the change within the users, by user (in order), each user's in the order
// written.
std::map<std::int64_t, std::vector<const JournalRun*>> runsByUser(const JournalChange& change,
                                                                  const UserSpanFilter& users) {
    std::map<std::int64_t, std::vector<const JournalRun*>> byUser;
    for (const JournalRun& run : change.runs) {
        // The pointers lead into change.runs, so the change must outlive the map. A user outside
        // the span gets no key and so no update later.
        if (users.contains(run.user)) byUser[run.user].push_back(&run);
    }
    return byUser;
}

// The ranges a user's runs cover, ascending, neighbours and overlaps joined.
std::vector<RecordRange> coveredRanges(const std::vector<const JournalRun*>& runs) {
    std::vector<RecordRange> ranges;
    for (const JournalRun* run : runs) ranges.push_back({run->offset, run->length});
    std::sort(ranges.begin(), ranges.end(),
              [](const RecordRange& a, const RecordRange& b) { return a.offset < b.offset; });
    std::vector<RecordRange> joined;
    for (const RecordRange& range : ranges) {
        // Ranges that only touch are joined too: 0 to 10 and 10 to 20 become 0 to 20. Where one
        // lies inside another, as 5 to 8 in 0 to 10, the larger end is kept.
        if (!joined.empty() && range.offset <= joined.back().end()) {
            joined.back().length = std::max(joined.back().end(), range.end()) - joined.back().offset;
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

}  // namespace

std::vector<std::int64_t> usersOfChange(const JournalChange& change, const UserSpanFilter& users) {
    std::vector<std::int64_t> list;
    for (const auto& [user, runs] : runsByUser(change, users)) list.push_back(user);
    return list;
}

void runJournalUndo(Board& board, const JournalUndo& undo, UndoResult& result,
                    BatchCounts& counts, BatchObserver& observer) {
    const JournalContents& contents = *undo.contents;
    const ChangeHeader& header = undo.change->header;
    const SettingsFile file =
        board.settingsFile(undo.dryRun ? SettingsAccess::ReadOnly : SettingsAccess::ReadWrite);
    const auto byUser = runsByUser(*undo.change, undo.users);
    // The map is sorted by user, so its last key is the highest one, and when that record fits the
    // others do too.
    if (!byUser.empty()) file.requireRecordFits(byUser.rbegin()->first);
    SettingsPass pass(file);
    runCountedPass(pass, counts, [&] {
        for (const auto& entry : byUser) {
            // Named, not bound: a lambda below takes them, which clang's C++20 does not allow
            // of a structured binding.
            const std::int64_t user = entry.first;
            const std::vector<const JournalRun*>& runs = entry.second;
            if (observer.stopRequested()) break;
            const std::vector<RecordRange> ranges = coveredRanges(runs);
            UndoCounts userCounts;
            std::vector<MovedField> moved;
            pass.update(user, ranges, [&](std::span<std::uint8_t> bytes) {
                // Later writes first: where one change wrote a field twice, the last write is
                // the one the file holds, and the first one's value before is the one put back.
                userCounts = {};
                moved.clear();
                for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
                    const JournalRun& run = **it;
                    // The bytes hold the joined ranges end to end, without the gaps between them.
                    // With ranges 20 to 30 and 50 to 60, a run at offset 54 passes the first
                    // range's 10 bytes and adds 4, so its slice starts at 14. Each run lies whole
                    // within one range, since the ranges were joined from these same runs.
                    std::size_t at = 0;
                    for (const RecordRange& range : ranges) {
                        if (run.offset >= range.offset && run.offset < range.end()) {
                            at += static_cast<std::size_t>(run.offset - range.offset);
                            break;
                        }
                        at += static_cast<std::size_t>(range.length);
                    }
                    undoRun(header, user, run.offset, bytes.subspan(at, run.length),
                            contents.before(run), contents.after(run), userCounts, moved,
                            kMostListedMoves);
                }
            });
            // Added only after the update returns, so a failure thrown within it leaves this user
            // out of the totals.
            result.counts.putBack += userCounts.putBack;
            result.counts.alreadyBack += userCounts.alreadyBack;
            result.counts.moved += userCounts.moved;
            for (const MovedField& field : moved) {
                // The list stops at kMostListedMoves while counts.moved goes on, so the summary
                // can count more fields than are listed.
                if (result.moved.size() < kMostListedMoves) result.moved.push_back(field);
            }
            counts.users += 1;
            counts.changed += userCounts.putBack;
            observer.userDone(counts);
        }
    });
}

std::string undoSummary(std::uint64_t id, const UndoCounts& counts, bool dryRun) {
    const auto fields = [](std::int64_t n) {
        return std::to_string(n) + (n == 1 ? " field" : " fields");
    };
    std::string text = "change " + std::to_string(id);
    text += dryRun ? " undo: " + fields(counts.putBack) + " would be put back"
                   : " undone: " + fields(counts.putBack) + " put back";
    text += ", " + std::to_string(counts.moved) + " moved since and left";
    text += ", " + std::to_string(counts.alreadyBack) + " already as before";
    return text;
}

std::string movedFieldLine(const MovedField& field) {
    std::string line = "user " + std::to_string(field.user) + ", ";
    if (field.place.name == FieldName::FileAreaWord) {
        line += unitText(field.place);
    } else {
        line += "conference " + unitText(field.place);
    }
    line += ", " + std::string(fieldWord(field.place.name)) + ": " + std::to_string(field.now) +
            " in the file, written " + std::to_string(field.written) + ", before " +
            std::to_string(field.before);
    return line;
}

}  // namespace veldor
