/*
 * Key reads go through present first, so what was drawn is on show before the program waits;
 * readLine feeds each key to a LineEditor until apply answers true.
 */
#include "console/console.h"

#include <string>

#include "console/line_editor.h"
#include "system/program_end.h"

namespace veldor {

std::string Console::readLine() {
    LineEditor editor(screen_);
    for (;;) {
        present();
        const Key key = backend_.readKey(KeyWait::Yes);
        if (key.isOrdinary(key::kCtrlC)) {
            // Must come before breakProgram, which leaves the loop by throwing.
            backend_.discardWaitingKeys();
            breakProgram();
        }
        if (editor.apply(key)) break;
    }
    editor.finish();
    screen_.lineEnd();
    return editor.text();
}

Key Console::pollKey() {
    present();
    return backend_.readKey(KeyWait::No);
}

Key Console::waitKey() {
    present();
    return backend_.readKey(KeyWait::Yes);
}

Key Console::waitKey(const WakeUp& wake) {
    present();
    return backend_.readKeyOrWake(wake);
}

void Console::present() {
    backend_.present(screen_);
    // The count is taken once, after the frame, so beeps follow the picture.
    for (int beeps = screen_.takeBeeps(); beeps > 0; --beeps) backend_.beep();
}

}  // namespace veldor
