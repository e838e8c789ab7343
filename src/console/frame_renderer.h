#pragma once
// Turns screen frames into the bytes that show them on an ANSI terminal. Pure: it keeps the last
// frame it rendered and sends only the cells that look different: a blank shows its background
// alone, so a blank whose foreground changed costs nothing. The cells of a frame are sent left to
// right, or in one pass per colour where that is shorter (rows whose colours alternate), with
// each cursor placed by the shortest move and each colour change the shortest sequence that sets
// every colour explicitly (never a terminal's default colour). Every byte is sent as its code
// page 437 glyph in UTF-8, so no character byte ever reaches the terminal as a control byte.

#include <cstddef>
#include <optional>
#include <string>

#include "console/screen.h"

namespace veldor {

struct TerminalSize {
    int rows = kScreenRows;
    int columns = kScreenColumns;
    friend bool operator==(TerminalSize, TerminalSize) = default;
};

// Which rows of the screen stand on the terminal. At 25 rows or more the whole grid shows at the
// top left. At 24 rows, rows 1 to 24, or rows 2 to 25 once row 25 holds a character or the
// cursor (as the error report does at the bottom). Smaller terminals get a notice instead.
struct FrameLayout {
    bool fits = true;
    int firstRow = 1;  // the screen row on terminal row 1
    int rowCount = kScreenRows;
    friend bool operator==(FrameLayout, FrameLayout) = default;
};
FrameLayout layoutFor(const Screen& screen, TerminalSize size);

// The notice shown on a terminal smaller than 80x24.
inline constexpr const char* kTooSmallNotice = "veldor needs a terminal of 80x24 or more";

// The SGR sequence of an attribute, from a reset: "\x1b[0;97;44;5m" for blinking white on blue.
std::string attributeSequence(Attribute attribute);

// The shortest SGR sequence that turns the attribute in force into `to`: only the colours that
// change, or the whole attribute from a reset when that is shorter or nothing is known of the
// attribute in force. A bright foreground (90-97) sets bold on the Linux console, where a normal
// one (30-37) keeps it: going from bright to normal says 22 (normal intensity) first.
std::string attributeChange(std::optional<Attribute> from, Attribute to);

// The shortest cursor movement from where the terminal's cursor stands (row 0 when unknown; a
// column of 81 after column 80, where relative moves differ between terminals) to the cell: a
// cursor position, a relative move, or to the next row a line feed and the column (the renderer
// clears the scrolling margins, so a line feed to a row it draws on never scrolls).
std::string cursorMovement(int fromRow, int fromColumn, int row, int column);

// Whether two cells look the same on the terminal: the same glyph in the same colours, where a
// blank (byte 0 or 32) shows only its background.
bool looksAlike(const Cell& a, const Cell& b);

// Where the terminal's cursor stands (row 0 when not known; column 81 after column 80, where the
// next byte would wrap) and the attribute in force (-1 when not known).
struct TerminalState {
    int row = 0;
    int column = 0;
    int attribute = -1;
};

class FrameRenderer {
  public:
    // Appends to `out` the bytes that turn the terminal's last rendered frame into `screen`,
    // leaving the terminal cursor where the screen's visible cursor stands. Nothing when
    // nothing changed. The first frame, a new size or a new layout clears and sends every cell.
    void render(const Screen& screen, TerminalSize size, std::string& out);

    // Forgets the last frame: the terminal's content is unknown (after a stop or a resize).
    void invalidate() { valid_ = false; }

    // True when the last frame rendered was the notice of a terminal too small for the screen.
    bool showsNotice() const { return valid_ && !layout_.fits; }

    // Appends the bytes that leave the terminal's cursor at column 1 of a line of its own below
    // everything the last frame shows (a glyph, or a blank on a background other than black;
    // the notice's row), where a shell's prompt may go once the program has let go of the
    // terminal: the terminal scrolls by a line when the frame reaches its last row. Nothing
    // before the first frame. The terminal's content counts as unknown afterwards.
    void leaveBelow(std::string& out);

  private:
    void renderAll(const Screen& screen, std::string& out);
    void renderChanges(const Screen& screen, std::string& out);
    void placeCursor(const Screen& screen, std::string& out);

    bool valid_ = false;
    Screen previous_;
    TerminalSize size_;
    FrameLayout layout_;
    TerminalState state_;
};

}  // namespace veldor
