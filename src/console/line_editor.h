#pragma once
// The line editor behind Console::readLine: a buffer of up to 255 bytes shown from a starting
// cell, wrapping and scrolling as printed text does. Each key edits the buffer, then the whole
// line is shown again from its starting cell, so that what the screen holds is always the
// buffer. Enter ends the line; Esc clears it; Backspace, Tab (blanks to the next multiple of
// eight), Left, Right (a blank at the end), Home, End, Ctrl+Left and Ctrl+Right (by words of
// letters and digits), Ctrl+End (the rest of the line), Insert (insert mode on or off; Esc and
// the keys from Left to Ctrl+End turn it off) and Delete edit it; Backspace at the start takes
// the first byte; every other extended key does nothing. A byte that would make
// the line longer than 255 beeps instead.

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/keys.h"
#include "console/screen.h"

namespace veldor {

class LineEditor {
  public:
    static constexpr std::size_t kLineLimit = 255;

    // Starts the line at the cursor (on the next row when the cursor waits at the pending
    // column) and shows it.
    explicit LineEditor(Screen& screen);

    const std::string& text() const { return buffer_; }

    // Applies one key; true when the key was Enter and the line is complete. What is no key
    // (Key::Kind::None, Redraw) changes nothing.
    bool apply(Key key);

    // Leaves the cursor behind the last byte, where printing the line would leave it.
    void finish() { screen_.setCursor(end_.row, end_.column); }

  private:
    struct CellPosition {
        int row = 1;
        int column = 1;
    };

    bool ordinaryKey(std::uint8_t byte);
    void extendedKey(std::uint8_t scanCode);
    // Types one byte at the position; false (and a beep) when the line is full.
    bool type(char byte);
    // Puts one cell of the line, counting the scroll it causes: printing scrolls only when a
    // byte arrives at the pending column of the bottom row of the text window.
    CellPosition put(std::uint8_t character);
    // Moves a position taken when `scrollsThen` scrolls had happened up by the later ones.
    CellPosition scrolledUp(CellPosition at, int scrollsThen) const;
    void show();

    Screen& screen_;
    std::string buffer_;
    std::size_t position_ = 0;
    bool insert_ = false;
    CellPosition start_;
    CellPosition end_;
    std::size_t shown_ = 0;  // cells of the line on the screen, blanks included
    int scrolls_ = 0;        // scrolls during the current show
};

}  // namespace veldor
