#pragma once
// The account screen: title bar, user line, one page of the conference table and the menu,
// drawn from scratch from the session state and the records read afresh from USERS.DAT and
// MCONF.DAT. The colour left in force is 15 on 0 after at least one row, else 10 on 0.

#include "session/session.h"

namespace veldor {

// Draws the screen for currentUser and the page shown, with the UserSettings held in memory.
// Closes handle 2 first if a file is still open there. Each table row adds 1 to rowCounter and
// is drawn on row 6 + rowCounter, so rowCounter must be 0 on entry (the command loop sees to
// it). Remembers the user's name text in shownUserName. A failed read ends the program.
void drawAccountScreen(Session& session);

}  // namespace veldor
