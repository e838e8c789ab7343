#pragma once
// Opening a board: the configuration file read (VELDOR.CFG in the current directory unless
// another is named; line 2 is the DataPath), the board's file names found as DOS finds them,
// FAREA.DAT counted and closed, USERS.DAT (file 1) and MCONF.DAT (file 3) opened read-only for
// the whole run and counted. Nothing is created or written. Every failure ends the program
// (system/program_end.h), with advice where the cause is plain (board/opening_advice.h). The
// screen and the command line's modes open a board the same way.

#include <cstdint>
#include <string>

#include "board/board.h"
#include "board/conference_table.h"

namespace veldor {

// Reads the configuration file, counts FAREA.DAT and closes it, opens USERS.DAT (file 1) and
// MCONF.DAT (file 3) and counts them. The DataPath is used verbatim: a relative one is taken
// from the current directory, wherever the configuration file lies.
void openBoard(Board& board, const std::string& configFile = std::string(kConfigFileName));

// Before a command that writes: the board's file names looked up again as at the start, so that
// two files whose names differ only in letter case, made since, are refused before anything is
// written, and a USERS.SUP that another program has made since under another case is the one
// written.
void recheckBoardFiles(Board& board);

// Fills `table` with the first `count` records of the file open under `number`, counted from its
// length just before. A file shorter by now gives the records past its end as zero bytes, as
// every read of the file does.
void loadConferenceTable(FileTable& files, int number, std::int64_t count, ConferenceTable& table);

}  // namespace veldor
