#pragma once
// Quit (Q): the cursor to row 24, column 1, and the normal end of the program (a ProgramEnd,
// which main turns into exit status 0). It never returns.

#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

[[noreturn]] ReEntry quitCommand(Session& session);

}  // namespace veldor
