#include "commands/quit_command.h"

#include "system/program_end.h"

namespace veldor {

ReEntry quitCommand(Session& session) {
    session.console.placeCursor(24, 1);
    endProgram();
}

}  // namespace veldor
