#pragma once
// --undo ID: every field of one change of the journal put back where USERS.SUP still holds the
// value the change wrote (journal/undo_rule.h), user after user through one SettingsPass, under
// the same locks, entry-sized writes cut at pages, rename checks and fdatasync as every pass;
// the undo is itself a change in the board's journal. A change made on a board of another shape
// (conference count, file areas) is refused before anything is opened.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "bulk/batch_counts.h"
#include "bulk/batch_observer.h"
#include "journal/history_text.h"
#include "journal/journal_reader.h"
#include "journal/undo_rule.h"

namespace veldor {

struct JournalUndo {
    const JournalContents* contents = nullptr;
    const JournalChange* change = nullptr;
    UserSpanFilter users;
    bool dryRun = false;
};

// The fields left listed in the summary, at most.
constexpr std::size_t kMostListedMoves = 100;

struct UndoResult {
    UndoCounts counts;
    std::vector<MovedField> moved;  // the first kMostListedMoves of the fields left
};

// Why the change cannot be undone on this board, or nothing when it can.
std::optional<std::string> undoRefusal(const Board& board, const JournalChange& change);

// The users the change wrote within the span, in order.
std::vector<std::int64_t> usersOfChange(const JournalChange& change, const UserSpanFilter& users);

// Runs the undo; `counts` counts users as a pass does (users, written), `result` the fields.
void runJournalUndo(Board& board, const JournalUndo& undo, UndoResult& result,
                    BatchCounts& counts, BatchObserver& observer);

// The summary's first line, without its line end: "change 12 undone: 2998 fields put back, 2
// moved since and left, 0 already as before"; a dry run "change 12 undo: 2998 fields would be
// put back, ...".
std::string undoSummary(std::uint64_t id, const UndoCounts& counts, bool dryRun);
// A line for a field left: "user 5, conference 2, lastRead: 120 in the file, written 100,
// before 90", without its line end.
std::string movedFieldLine(const MovedField& field);

}  // namespace veldor
