#pragma once
// The screen's commands that write USERS.SUP (C, R and N) on a board whose USERS.SUP veldor may
// not write: they say so where their first question would stand, and go back to the screen.

#include "session/session.h"

namespace veldor {

// Looks again at whether USERS.SUP may be written, and then its journal (which is written
// first). When either may not: prints which and why on the line where the cursor stands, the
// question's line, waits for a key (which does nothing else) and answers true, and the command
// returns to the screen with nothing written.
bool refusedAsUnwritable(Session& session);

}  // namespace veldor
