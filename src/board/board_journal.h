#pragma once
// Where a board's journal lies (journal/journal.h) and the journal a run writes through.
//
// By default the journal is VELDOR.JNL beside the configuration file the run reads: one journal
// for each board, whichever user runs veldor from its configuration, and never in the data
// directory, whose files the board's DOS programs see (a configuration file that lies in the data
// directory has its journal refused at the first write, and --journal names another).

#include <cstdint>
#include <optional>
#include <string>

#include "board/board.h"

namespace veldor {

struct JournalChoice {
    bool none = false;                // --no-journal
    std::optional<std::string> path;  // --journal FILE
    std::uint64_t sizeBound = kDefaultJournalBound;
};

// The journal's place for the board opened: its file, the data directory it is of, the board's
// owner. Looks at the file system (the data directory resolved) and opens nothing.
JournalPlace journalPlace(const Board& board, const JournalChoice& choice);

// Gives the board the journal its writes go through, unless the choice is none. Nothing is
// opened or created until the first write.
void useJournal(Board& board, const JournalChoice& choice);

}  // namespace veldor
