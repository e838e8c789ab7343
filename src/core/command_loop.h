#pragma once
// The command loop: draw the account screen, wait for a key, dispatch it to a paging rule or a
// command, and come back at the re-entry point the command names. Ends only through a
// ProgramEnd (Q, the end of input, a failure).

#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

// What the loop does at a re-entry point that reloads (FirstPageAndReload, ReloadAndRedraw):
// the first page for the first, then the current user's settings read afresh, the pending
// changes dropped with the old ones, and the account screen drawn into the screen model. A
// failure to read ends the program. The loop runs it between the file watch's steps; a test
// runs it to draw the screen a command starts from.
void reloadAccount(Session& session, ReEntry at);

[[noreturn]] void runCommandLoop(Session& session, ReEntry start = ReEntry::FirstPageAndReload);

}  // namespace veldor
