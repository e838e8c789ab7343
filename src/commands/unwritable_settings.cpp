#include "commands/unwritable_settings.h"

#include <string>

#include "commands/dialog_colours.h"

namespace veldor {

namespace {

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool refusedAsUnwritable(Session& session) {
    std::string name, refusal;
    if (!settingsWritable(session)) {
        name = baseName(session.boardFiles.settings);
        refusal = session.settingsWriteRefusal;
    } else if (session.journal) {
        // USERS.SUP is written only once the journal is.
        refusal = session.journal->writeRefusal();
        name = baseName(session.journal->place().path);
    }
    if (refusal.empty()) return false;
    Console& console = session.console;
    std::string text = " " + name + " may not be written (" + refusal + "). Press a key to go on.";
    // Within the line, so that it never wraps and scrolls the dialog.
    if (text.size() > 79) text.resize(79);
    console.setColour(dialog_colour::kLabel);
    console.printText(text, LineEnd::No);
    console.waitKey();
    return true;
}

}  // namespace veldor
