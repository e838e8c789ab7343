#pragma once
// The 80x25 text screen as a pure model: cells of (character byte, attribute), the cursor with
// its pending column 81, the current colours and the printing, line-end and scrolling rules.
// It knows nothing of terminals; a back end shows its frames.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace veldor {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kTextWindowRows = 24;  // rows 1 to 24 scroll; row 25 never does
constexpr int kPendingColumn = 81;   // where writing into column 80 leaves the cursor

// A PC text attribute: foreground in bits 0-3, background in bits 4-6, blink in bit 7.
struct Attribute {
    std::uint8_t bits = 0x07;
    int foreground() const { return bits & 0x0F; }
    int background() const { return (bits >> 4) & 0x07; }
    bool blink() const { return (bits & 0x80) != 0; }
    static Attribute of(int foreground, int background, bool blink) {
        return Attribute{static_cast<std::uint8_t>((foreground & 0x0F) | (background & 0x07) << 4 |
                                                   (blink ? 0x80 : 0))};
    }
    friend bool operator==(Attribute, Attribute) = default;
};

struct Cell {
    std::uint8_t character = ' ';
    Attribute attribute;
    friend bool operator==(const Cell&, const Cell&) = default;
};

enum class LineEnd { No, Yes };

class Screen {
  public:
    // All cells blank in 7 on 0, the cursor at row 1, column 1, the colours 7 on 0.
    Screen();

    // Every cell of rows 1 to 25 blank in the current attribute; the cursor to row 1, column 1.
    void clearScreen();
    // Row 1 to 25 and column 1 to 80, else fatal error 5.
    void placeCursor(int row, int column);
    // Foreground 0 to 31 and background 0 to 15, else fatal error 5. Without a background the
    // current one stays.
    void setColour(int foreground);
    void setColour(int foreground, int background);

    // Prints by the printing rules: an item longer than the columns left, or of 256 bytes or
    // more, starts on the next row unless the cursor is in column 1; control bytes 7, 9, 10-13,
    // 28-31 act; every other byte is a glyph. The cursor-moving bytes 28 to 31 start from the
    // visible cursor, so from the pending column they move as from column 80.
    void printText(std::string_view text, LineEnd lineEnd);
    // realText of the value followed by one blank, as one item.
    void printNumber(double value, LineEnd lineEnd);
    // Column 1 of the next row; on row 24 (or 25) rows 1 to 24 scroll up instead.
    void lineEnd();

    // The run-time error report's teletype output: bytes go into the cells without changing their
    // colours; CR goes to column 1, LF to the next row, a byte past column 80 wraps to the next
    // row, and going below row 25 moves all 25 rows up (the new row 25 blank, in the colour of
    // the cell under the cursor).
    void teletype(std::string_view text);

    // Writes one byte as a glyph at the cursor (a line end first from the pending column), as the
    // line editor shows its buffer.
    void putGlyph(std::uint8_t character);

    const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
    int cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorColumn_; }  // 1 to 81
    // Where the visible cursor stands: column 80 while the cursor is pending at 81.
    int visibleCursorColumn() const {
        return cursorColumn_ > kScreenColumns ? kScreenColumns : cursorColumn_;
    }
    void setCursor(int row, int column) { cursorRow_ = row, cursorColumn_ = column; }
    int foreground() const { return foreground_; }
    int background() const { return background_; }
    Attribute attribute() const;

    // Beeps asked for since the last take; the console sounds them.
    int takeBeeps() {
        const int beeps = pendingBeeps_;
        pendingBeeps_ = 0;
        return beeps;
    }
    void beep() { ++pendingBeeps_; }

    // The 80 character bytes of a row, for tests and text dumps.
    std::string rowText(int row) const;

    friend bool operator==(const Screen&, const Screen&) = default;

  private:
    void scrollTextWindow();
    void controlByte(std::uint8_t byte);
    void teletypeLineFeed();

    std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
    int cursorRow_ = 1;
    int cursorColumn_ = 1;
    int foreground_ = 7;
    int background_ = 0;
    int pendingBeeps_ = 0;
};

}  // namespace veldor
