#include "commands/repair_command.h"

#include "commands/dialog_colours.h"
#include "commands/dialog_values.h"
#include "commands/holders_line.h"
#include "commands/unwritable_settings.h"

namespace veldor {

ReEntry repairCommand(Session& session) {
    Console& console = session.console;

    // Prints in the colour the redraw left; each line end on row 24 scrolls the screen up.
    console.placeCursor(dialog_row::kLast, 2);
    console.printText("", LineEnd::Yes);
    // A USERS.SUP that may not be written is reported here, before the warning and its question.
    if (refusedAsUnwritable(session)) return ReEntry::Redraw;
    // Other programs that hold USERS.SUP open are named on a line of their own.
    showHoldersOfSettings(session);
    console.printText(
        " This command turns all queues off and sets last message read pointers to zero!",
        LineEnd::Yes);
    console.printText(" Do you want to repair this account (y/N)? ", LineEnd::No);
    // Only an answer that reads yes wipes the account; "no" and every other text refuse.
    if (!answersYes(console.readLine())) return ReEntry::Redraw;

    // Every conference entry zero, the file-area words as the file holds them now.
    clearConferenceEntries(session);
    return ReEntry::ReloadAndRedraw;
}

}  // namespace veldor
