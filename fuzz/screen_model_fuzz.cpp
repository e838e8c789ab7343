// Drives the screen model with an arbitrary sequence of print, place, colour, line-end, clear and
// teletype operations. A program end (an argument out of range) is a normal outcome; the cursor
// must always stay on the screen.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "system/program_end.h"
#include "console/screen.h"

using veldor::LineEnd;

// Each pass of the loop reads one operation byte, then whatever operands that operation takes. At
// least one byte is consumed per pass, so the loop ends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    veldor::Screen screen;
    std::size_t at = 0;
    // Gives 0 once the input has run out, so an operation cut short still runs: a lone last byte 8
    // selects operation 1 and places the cursor at 0, 0.
    auto next = [&]() -> int { return at < size ? data[at++] : 0; };
    try {
        while (at < size) {
            const int op = next() % 7;
            switch (op) {
                case 0: {
                    const std::size_t length = static_cast<std::size_t>(next());
                    const std::size_t take = length < size - at ? length : size - at;
                    screen.printText(
                        std::string_view(reinterpret_cast<const char*>(data + at), take),
                        next() & 1 ? LineEnd::Yes : LineEnd::No);
                    at += take;
                    break;
                }
                case 1:
                    // Rows run from 0 to 26 and columns from 0 to 82, so the zeros that the check
                    // below rejects are tried too.
                    screen.placeCursor(next() % 27, next() % 83);
                    break;
                case 2:
                    screen.setColour(next() % 34, next() % 17);
                    break;
                case 3:
                    screen.lineEnd();
                    break;
                case 4:
                    screen.clearScreen();
                    break;
                case 5:
                    // The signed cast brings in negatives and the factor fractions: byte 255
                    // prints -1000.25, byte 4 prints 4001.
                    screen.printNumber(static_cast<std::int8_t>(next()) * 1000.25, LineEnd::No);
                    break;
                case 6: {
                    const char text[] = {static_cast<char>(next()), static_cast<char>(next())};
                    screen.teletype(std::string_view(text, 2));
                    break;
                }
            }
            // Checked after every operation that returns; one that throws ends the input there,
            // leaving the remaining bytes unread.
            if (screen.cursorRow() < 1 || screen.cursorRow() > veldor::kScreenRows ||
                screen.cursorColumn() < 1 || screen.cursorColumn() > veldor::kPendingColumn) {
                std::abort();
            }
        }
    } catch (const veldor::ProgramEnd&) {
    }
    return 0;
}
