/*
 * Sets the model's cursor, then throws; finishProgram's last present shows it there.
 */
#include "commands/quit_command.h"

#include "commands/dialog_colours.h"
#include "system/program_end.h"

namespace veldor {

ReEntry quitCommand(Session& session) {
    session.console.placeCursor(dialog_row::kLast, 1);
    endProgram();
}

}  // namespace veldor
