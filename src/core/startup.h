#pragma once
// Start-up of the screen: the board opened (board/open_board.h), the memory the run needs
// checked, the ConferenceTable loaded and the session left ready for the command loop's
// FirstPageAndReload. Nothing is created or written. Every failure ends the program with the
// error report.

#include <string>

#include "board/board_journal.h"
#include "board/open_board.h"
#include "session/session.h"

namespace veldor {

// Opens the board and gives it its journal (none is opened until the first write), then leaves
// the session ready for the command loop's FirstPageAndReload: whether USERS.SUP may be written
// looked at, currentUser 1 and the ConferenceTable loaded.
void startUp(Session& session, const std::string& configFile = std::string(kConfigFileName),
             const JournalChoice& journal = {});

}  // namespace veldor
