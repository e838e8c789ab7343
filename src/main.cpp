// veldor: edits each user's per-conference settings in a DOS bulletin board's USERS.SUP.
// The console clears the screen, start-up reads VELDOR.CFG and the board's files, and the command
// loop runs until Q, the end of input or a failure, which all end here with exit status 0.

#include "console/console.h"
#include "console/error_report.h"
#include "console/program_end.h"
#include "console/terminal_backend.h"
#include "core/command_loop.h"
#include "core/session.h"
#include "core/startup.h"

int main() {
    using namespace veldor;
    TerminalBackend terminal;
    Console console(terminal);
    Session session(console);
    try {
        console.clearScreen();
        startUp(session);
        runCommandLoop(session);
    } catch (const ProgramEnd& end) {
        const int status = finishProgram(console, session.files, end);
        terminal.restore();
        return status;
    }
}
