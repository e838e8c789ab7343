#include "commands/unwritable_settings.h"

#include <string>

#include "commands/dialog_colours.h"

namespace veldor {

bool refusedAsUnwritable(Session& session) {
    if (settingsWritable(session)) return false;
    Console& console = session.console;
    const std::string& path = session.boardFiles.settings;
    const std::size_t slash = path.rfind('/');
    std::string text = " " + (slash == std::string::npos ? path : path.substr(slash + 1)) +
                       " may not be written (" + session.settingsWriteRefusal +
                       "). Press a key to go on.";
    // Within the line, so that it never wraps and scrolls the dialog.
    if (text.size() > 79) text.resize(79);
    console.setColour(dialog_colour::kLabel);
    console.printText(text, LineEnd::No);
    console.waitKey();
    return true;
}

}  // namespace veldor
