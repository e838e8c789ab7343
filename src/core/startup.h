#pragma once
// Start-up: VELDOR.CFG read from the current directory (line 2 is the DataPath), the board's
// file names found as DOS finds them, FAREA.DAT counted and closed, USERS.DAT (file 1) and
// MCONF.DAT (file 3) opened read-only for the whole run and counted, the ConferenceTable loaded.
// Nothing is created or written. Every failure ends the program with the error report.

#include "core/session.h"

namespace veldor {

// Leaves the session ready for the command loop's FirstPageAndReload: currentUser 1, the counts
// and the ConferenceTable set, files 1 and 3 open.
void startUp(Session& session);

// Fills `table` with the first `count` records of the file open under `number`, counted from its
// length just before. A file shorter by now gives the records past its end as zero bytes, as
// every read of the file does.
void loadConferenceTable(FileTable& files, int number, std::int64_t count, ConferenceTable& table);

}  // namespace veldor
