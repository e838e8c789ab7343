#pragma once
// The command loop: draw the account screen, wait for a key, dispatch it to a paging rule or a
// command, and come back at the re-entry point the command names. Ends only through a
// ProgramEnd (Q, the end of input, a failure).

#include "core/session.h"

namespace veldor {

enum class ReEntry {
    FirstPageAndReload,  // first page, then ReloadAndRedraw
    ReloadAndRedraw,     // loadUserSettings, then Redraw
    Redraw,              // draw the account screen, then wait for a key
};

[[noreturn]] void runCommandLoop(Session& session, ReEntry start = ReEntry::FirstPageAndReload);

}  // namespace veldor
