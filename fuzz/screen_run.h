#pragma once
// The screen run whole on a target's session, as the program runs it: start-up, then the command
// loop, until the keys run out, Q, or a failure ends it. Start-up reads VELDOR.CFG from the
// working directory, and libFuzzer's own paths may be relative, so `boardDirectory` is the
// working directory for the run alone. The files are closed after it, on every way out.

#include <optional>
#include <string>

#include "core/command_loop.h"
#include "core/startup.h"
#include "session/session.h"
#include "system/program_end.h"
#include "testing/board_builder.h"

namespace veldor::fuzzing {

// The end that stopped the run (none when the loop returned).
inline std::optional<ProgramEnd> runScreen(Session& session, const std::string& boardDirectory) {
    const testing::ScopedWorkingDirectory inBoard(boardDirectory);
    std::optional<ProgramEnd> ended;
    try {
        session.console.clearScreen();
        startUp(session);
        runCommandLoop(session);
    } catch (const ProgramEnd& end) {
        ended = end;
    }
    session.files.closeAll();
    return ended;
}

}  // namespace veldor::fuzzing
