#include "commands/holders_line.h"

#include <cstdint>
#include <string>
#include <vector>

#include "commands/dialog_colours.h"
#include "system/open_file_holders.h"
#include "text/holders_warning.h"

namespace veldor {

void showHoldersOfSettings(Session& session) {
    const std::vector<FileHolder> holders = processesHoldingOpen(session.boardFiles.settings);
    if (holders.empty()) return;
    Console& console = session.console;
    Screen& screen = console.screen();
    const int foreground = screen.foreground();
    console.setColour(dialog_colour::kWarning);
    // A process's name is any bytes its program chose: each is shown as its glyph, so that none
    // acts as a line end or a cursor move.
    for (const char byte : holdersScreenLine(holders)) {
        screen.putGlyph(static_cast<std::uint8_t>(byte));
    }
    console.printText("", LineEnd::Yes);
    console.setColour(foreground);
}

}  // namespace veldor
