#pragma once
// Start-up: the configuration file read (VELDOR.CFG in the current directory unless another is
// named; line 2 is the DataPath), the board's file names found as DOS finds them, FAREA.DAT
// counted and closed, USERS.DAT (file 1) and MCONF.DAT (file 3) opened read-only for the whole
// run and counted, the ConferenceTable loaded. Nothing is created or written. Every failure ends
// the program with the error report.

#include "core/session.h"

namespace veldor {

// Reads the configuration file (VELDOR.CFG in the current directory unless another is named),
// counts FAREA.DAT and closes it, opens USERS.DAT (file 1) and MCONF.DAT (file 3) and counts
// them. The DataPath is used verbatim: a relative one is taken from the current directory,
// wherever the configuration file lies.
void openBoard(Board& board, const std::string& configFile = std::string(kConfigFileName));

// Opens the board, then leaves the session ready for the command loop's FirstPageAndReload:
// currentUser 1 and the ConferenceTable loaded.
void startUp(Session& session, const std::string& configFile = std::string(kConfigFileName));

// Fills `table` with the first `count` records of the file open under `number`, counted from its
// length just before. A file shorter by now gives the records past its end as zero bytes, as
// every read of the file does.
void loadConferenceTable(FileTable& files, int number, std::int64_t count, ConferenceTable& table);

}  // namespace veldor
