/*
 * Shows the current frame before every key read, so whatever was drawn or edited since the last
 * key is visible before the program waits.
 */
#include "console/console.h"

#include <cstdint>
#include <string>

#include "console/keys.h"
#include "console/line_editor.h"
#include "system/program_end.h"

namespace veldor {

std::string Console::readLine() {
    LineEditor editor(screen_);
    for (;;) {
        present();
        const std::string key = backend_.readKey(KeyWait::Yes);
        // Ctrl+C is caught before the editor sees it, and keys typed ahead are dropped before the
        // break.
        if (key.size() == 1 && static_cast<std::uint8_t>(key[0]) == key::kCtrlC) {
            backend_.discardWaitingKeys();
            breakProgram();
        }
        if (editor.apply(key)) break;
    }
    editor.finish();
    screen_.lineEnd();
    return editor.text();
}

std::string Console::pollKey() {
    present();
    return backend_.readKey(KeyWait::No);
}

std::string Console::waitKey() {
    present();
    return backend_.readKey(KeyWait::Yes);
}

std::string Console::waitKey(const WakeUp& wake) {
    present();
    return backend_.readKeyOrWake(wake);
}

void Console::present() {
    backend_.present(screen_);
    // The count is taken once, after the frame is shown; zero sounds nothing.
    for (int beeps = screen_.takeBeeps(); beeps > 0; --beeps) backend_.beep();
}

}  // namespace veldor
