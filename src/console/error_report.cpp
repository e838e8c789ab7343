#include "console/error_report.h"

#include <string>
#include <string_view>
#include <thread>

namespace veldor {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kExitPrompt = "Hit any key to return to system";
constexpr std::string_view kBreak = "*Break*";

// Writes text from the cursor on: into the screen's cells when the screen is shown, else plain
// to standard output. A failure of the back end here cannot be reported any more, so it only
// stops the writing.
void emit(Console& console, std::string_view text) {
    try {
        if (console.backend().showsScreen()) {
            console.screen().teletype(text);
            console.present();
        } else {
            console.backend().writePlain(text);
        }
    } catch (const ProgramEnd&) {
    }
}

void exitPrompt(Console& console, std::chrono::milliseconds pause) {
    emit(console, std::string(kLineEnd) + std::string(kExitPrompt));
    std::this_thread::sleep_for(pause);
    try {
        console.backend().discardWaitingKeys();
        console.backend().readKey(KeyWait::Yes);
    } catch (const ProgramEnd&) {
        // The input ended during the wait: that is as good as a key.
    }
    emit(console, kLineEnd);
}

}  // namespace

int finishProgram(Console& console, FileTable& files, const ProgramEnd& end,
                  std::chrono::milliseconds pause) {
    switch (end.kind) {
        case ProgramEnd::Kind::Normal:
            files.closeAll();
            try {
                console.present();
            } catch (const ProgramEnd&) {
            }
            return 0;
        case ProgramEnd::Kind::Fatal:
            emit(console, std::string(kLineEnd) + errorReportLine(end) + std::string(kLineEnd));
            break;
        case ProgramEnd::Kind::Break:
            // At the cursor, with no line end before it; plain output ends its line.
            if (console.backend().showsScreen()) {
                emit(console, kBreak);
            } else {
                emit(console, std::string(kBreak) + std::string(kLineEnd));
            }
            break;
    }
    files.closeAll();
    if (console.backend().interactive()) exitPrompt(console, pause);
    return 0;
}

}  // namespace veldor
