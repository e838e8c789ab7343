#pragma once
// The command loop: draw the account screen, wait for a key, dispatch it to a paging rule or a
// command, and come back at the re-entry point the command names. Ends only through a
// ProgramEnd (Q, the end of input, a failure).

#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

[[noreturn]] void runCommandLoop(Session& session, ReEntry start = ReEntry::FirstPageAndReload);

}  // namespace veldor
