#pragma once
// The test pattern the terminal driver draws, shared with the end-to-end tests so that they can
// build the same screen in-process and compare the terminal with it cell by cell.

#include <cstdint>
#include <string>

#include "console/keys.h"
#include "console/screen.h"

namespace veldor::testing {

constexpr int kGlyphRow = 2;     // rows 2 to 5: bytes 0 to 255, 64 a row, from column 9
constexpr int kColourRow = 7;    // rows 7 to 14: one row per background, 16 foregrounds each
constexpr int kBlinkRow = 15;    // the 16 foregrounds blinking, on background 1
constexpr int kPrintedRow = 17;  // a text with ESC sequences in it, printed as text
constexpr int kKeyRow = 20;      // the last key read and how many keys so far
constexpr int kCursorRow = 22;

// Printed through the printing rules: every ESC shows as the left-arrow glyph and nothing
// of the sequences acts (BEL does act: it beeps).
inline const std::string kPrintedText =
    "A\x1b[2JB\x1b]2;changed\x07"
    "C\x1b[31mD";

inline void putText(Screen& screen, int row, int column, const std::string& text) {
    screen.placeCursor(row, column);
    for (char byte : text) screen.putGlyph(static_cast<std::uint8_t>(byte));
}

// "key 3: 0 72" after the third key, Up: the bytes of the key poll, a 0 and the scan code for
// an extended key.
inline void showKey(Screen& screen, int count, Key key) {
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string text = "key ";
    text.append(std::to_string(count)).append(":");
    if (key.kind == Key::Kind::Extended) text.append(" 0");
    if (key.isKey()) text.append(" ").append(std::to_string(key.code));
    text.resize(kScreenColumns, ' ');
    screen.setColour(7, 0);
    putText(screen, kKeyRow, 1, text);
    screen.placeCursor(kCursorRow, 1);
}

inline void drawPattern(Screen& screen) {
    screen.setColour(7, 0);
    screen.clearScreen();
    putText(screen, 1, 1, "veldor terminal pattern");
    for (int byte = 0; byte < 256; ++byte) {
        if (byte % 64 == 0) putText(screen, kGlyphRow + byte / 64, 1, "glyphs ");
        screen.placeCursor(kGlyphRow + byte / 64, 9 + byte % 64);
        screen.putGlyph(static_cast<std::uint8_t>(byte));
    }
    for (int background = 0; background < 8; ++background) {
        for (int foreground = 0; foreground < 16; ++foreground) {
            screen.setColour(foreground, background);
            putText(screen, kColourRow + background, 1 + foreground * 4,
                    "Ab" + std::to_string(foreground % 10));
        }
    }
    for (int foreground = 0; foreground < 16; ++foreground) {
        screen.setColour(foreground + 16, 1);
        putText(screen, kBlinkRow, 1 + foreground * 4, "Bl!");
    }
    screen.setColour(7, 0);
    screen.placeCursor(kPrintedRow, 1);
    screen.printText(kPrintedText, LineEnd::No);
    screen.takeBeeps();
    showKey(screen, 0, key::none());
}

}  // namespace veldor::testing
