#include "console/frame_renderer.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "text/cp437.h"

namespace veldor {
namespace {

// A small ANSI terminal that understands exactly what the renderer may send: cursor positions
// and moves, carriage return and line feed, clearing the scrolling margins, SGR colours, erasing
// the display, UTF-8 glyphs. Anything else, any other control byte above all, is recorded as a
// fault. Writing at the pending column (relying on the terminal's wrap), a relative move from it,
// a line feed that could scroll, and writing after a line feed before the column is set are
// faults too, since terminals differ there.
//
// It reads the colours two ways at once and records a fault where they would show a glyph
// differently: as xterm does (90-97 is a bright colour of its own, 30-37 a normal one) and as the
// Linux console does (90-97 also sets bold, which 30-37 keeps and 22 or 0 clears, and bold shows
// a normal colour bright).
class Terminal {
  public:
    struct Cell {
        char32_t glyph = U' ';
        int foreground = -1;  // SGR numbers; -1 the terminal's default
        int background = -1;
        bool blink = false;
        friend bool operator==(const Cell&, const Cell&) = default;
    };

    Terminal(int rows, int columns)
        : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

    void apply(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1B) {
                i = escape(bytes, i);
            } else if (byte == '\r') {
                column_ = 1;
                ++i;
            } else if (byte == '\n') {
                lineFeed();
                ++i;
            } else if (byte < 0x20 || byte == 0x7F) {
                fault("control byte " + std::to_string(byte));
                ++i;
            } else {
                i = glyph(bytes, i);
            }
        }
    }

    const Cell& cell(int row, int column) const {
        return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
    }
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    const std::string& faults() const { return faults_; }
    std::string rowText(int row) const {
        std::string text;
        for (int column = 1; column <= columns_; ++column) {
            const char32_t g = cell(row, column).glyph;
            text += g < 0x80 ? static_cast<char>(g) : '?';
        }
        return text;
    }

  private:
    // The first few faults: one is enough to fail, and a wrong renderer makes thousands.
    void fault(const std::string& what) {
        if (++faultCount_ <= 5) faults_ += what + "\n";
    }

    std::size_t escape(std::string_view bytes, std::size_t i) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            fault("ESC without CSI");
            return i + 1;
        }
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        if (end == bytes.size()) {
            fault("unfinished sequence");
            return end;
        }
        std::vector<int> values{0};
        for (char c : bytes.substr(i + 2, end - i - 2)) {
            if (c == ';') {
                values.push_back(0);
            } else if (c >= '0' && c <= '9') {
                values.back() = values.back() * 10 + (c - '0');
            } else {
                fault(std::string("parameter byte ") + c);
            }
        }
        switch (bytes[end]) {
            case 'H':
                row_ = std::max(1, values[0]);
                column_ = values.size() > 1 ? std::max(1, values[1]) : 1;
                break;
            case 'G':
                column_ = std::max(1, values[0]);
                break;
            case 'r':
                if (values.size() != 1 || values[0] != 0) fault("scrolling margins set");
                marginsCleared_ = true;
                row_ = column_ = 1;
                break;
            case 'A':
            case 'B':
            case 'C':
            case 'D': {
                if (column_ > columns_) fault("relative move from the pending column");
                if (column_ == kUnknownColumn && (bytes[end] == 'C' || bytes[end] == 'D')) {
                    fault("relative move from an unknown column");
                }
                const int n = std::max(1, values[0]);
                const char direction = bytes[end];
                if (direction == 'A') row_ = std::max(1, row_ - n);
                if (direction == 'B') row_ = std::min(rows_, row_ + n);
                if (direction == 'C') column_ = std::min(columns_, column_ + n);
                if (direction == 'D') column_ = std::max(1, std::min(column_, columns_) - n);
                break;
            }
            case 'J':
                if (values[0] != 2) fault("erase other than the whole display");
                for (auto& cell : cells_) cell = Cell{U' ', -1, -1, false};
                break;
            case 'm':
                sgr(values);
                break;
            default:
                fault(std::string("sequence ending in ") + bytes[end]);
        }
        return end + 1;
    }

    void sgr(const std::vector<int>& values) {
        for (int value : values) {
            if (value == 0) {
                pen_ = Cell{};
                linuxColour_ = -1;
                linuxBold_ = false;
            } else if (value == 5 || value == 25) {
                pen_.blink = value == 5;
            } else if (value == 22) {
                linuxBold_ = false;
            } else if (value >= 30 && value <= 37) {
                pen_.foreground = value;
                linuxColour_ = value - 30;
            } else if (value >= 90 && value <= 97) {
                pen_.foreground = value;
                linuxColour_ = value - 90;
                linuxBold_ = true;
            } else if (value >= 40 && value <= 47) {
                pen_.background = value;
            } else {
                fault("SGR " + std::to_string(value));
            }
        }
    }

    // A line feed scrolls on the last row, and on any row when the scrolling margins may be set
    // (the terminal's state before the renderer cleared them is unknown). Whether it returns the
    // carriage too depends on the terminal's settings: the column is unknown after it, unless it
    // is column 1.
    void lineFeed() {
        if (!marginsCleared_) fault("line feed while scrolling margins may be set");
        if (row_ >= rows_) fault("line feed on the last row scrolls");
        row_ = std::min(rows_, row_ + 1);
        if (column_ != 1) column_ = kUnknownColumn;
    }

    // The foreground as the Linux console shows it, in the same numbers.
    int linuxForeground() const {
        if (linuxColour_ < 0) return -1;
        return (linuxBold_ ? 90 : 30) + linuxColour_;
    }

    std::size_t glyph(std::string_view bytes, std::size_t i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < bytes.size(); ++k) {
            codePoint = codePoint << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        }
        if (column_ == kUnknownColumn) {
            fault("glyph written at an unknown column on row " + std::to_string(row_));
        } else if (column_ > columns_ || row_ > rows_) {
            fault("glyph written past the edge at row " + std::to_string(row_));
        } else if (codePoint != U' ' && linuxForeground() != pen_.foreground) {
            fault("the Linux console would show foreground " + std::to_string(linuxForeground()) +
                  " where xterm shows " + std::to_string(pen_.foreground));
        } else {
            Cell cell = pen_;
            cell.glyph = codePoint;
            cells_[static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1)] = cell;
            ++column_;
        }
        return i + length;
    }

    static constexpr int kUnknownColumn = 0;
    int rows_;
    int columns_;
    bool marginsCleared_ = false;
    std::vector<Cell> cells_;
    int row_ = 1;
    int column_ = 1;
    Cell pen_;
    int linuxColour_ = -1;
    bool linuxBold_ = false;
    std::string faults_;
    int faultCount_ = 0;
};

Terminal::Cell expected(const Cell& cell) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int foreground = cell.attribute.foreground();
    return {cp437::glyph(cell.character), (foreground < 8 ? 30 : 90) + kAnsi[foreground % 8],
            40 + kAnsi[cell.attribute.background()], cell.attribute.blink()};
}

// Whether the terminal's cell looks as the screen's: the same glyph in the same colours, where a
// blank shows only its background (its foreground and blinking cannot be seen).
bool showsAs(const Terminal::Cell& shown, const Cell& cell) {
    const Terminal::Cell wanted = expected(cell);
    if (wanted.glyph == U' ') return shown.glyph == U' ' && shown.background == wanted.background;
    return shown == wanted;
}

// Empty when the terminal shows screen rows first..first+count-1 on its rows 1..count and its
// cursor stands on the screen's visible cursor; else the first difference.
std::string differences(const Terminal& terminal, const Screen& screen, int first, int count) {
    if (!terminal.faults().empty()) return "faults: " + terminal.faults();
    for (int row = first; row < first + count; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            if (!showsAs(terminal.cell(row - first + 1, column), screen.cell(row, column))) {
                return "row " + std::to_string(row) + " column " + std::to_string(column);
            }
        }
    }
    const int cursorRow = std::clamp(screen.cursorRow() - first + 1, 1, count);
    if (terminal.cursorRow() != cursorRow ||
        terminal.cursorColumn() != screen.visibleCursorColumn()) {
        return "cursor at " + std::to_string(terminal.cursorRow()) + "," +
               std::to_string(terminal.cursorColumn());
    }
    return "";
}

void put(Screen& screen, int row, int column, std::string_view text, int foreground = 7,
         int background = 0) {
    screen.placeCursor(row, column);
    screen.setColour(foreground, background);
    for (char c : text) screen.putGlyph(static_cast<std::uint8_t>(c));
}

std::string render(FrameRenderer& renderer, const Screen& screen, TerminalSize size = {}) {
    std::string out;
    renderer.render(screen, size, out);
    return out;
}

TEST(FrameRenderer, AttributeSequences) {
    const struct {
        int foreground, background;
        bool blink;
        const char* sequence;
    } cases[] = {
        {7, 0, false, "\x1b[0;37;40m"},   {0, 7, false, "\x1b[0;30;47m"},
        {1, 0, false, "\x1b[0;34;40m"},   {4, 0, false, "\x1b[0;31;40m"},
        {6, 0, false, "\x1b[0;33;40m"},   {3, 5, false, "\x1b[0;36;45m"},
        {8, 2, false, "\x1b[0;90;42m"},   {9, 4, false, "\x1b[0;94;41m"},
        {12, 1, false, "\x1b[0;91;44m"},  {14, 6, false, "\x1b[0;93;43m"},
        {15, 1, true, "\x1b[0;97;44;5m"}, {0, 0, true, "\x1b[0;30;40;5m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(attributeSequence(Attribute::of(c.foreground, c.background, c.blink)), c.sequence)
            << c.foreground << " on " << c.background;
    }
}

TEST(FrameRenderer, FirstFrameClearsAndShowsEveryCellOfEveryByte) {
    Screen screen;
    for (int byte = 0; byte < 256; ++byte) {
        put(screen, 1 + byte / 64, 1 + byte % 64, std::string(1, static_cast<char>(byte)),
            byte % 16, (byte / 16) % 8);
    }
    put(screen, 25, 1, "bottom row", 15, 1);
    screen.placeCursor(12, 40);
    FrameRenderer renderer;
    const std::string out = render(renderer, screen);
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[r\x1b[2J", 0), 0u);
    Terminal terminal(kScreenRows, kScreenColumns);
    terminal.apply(out);
    EXPECT_EQ(differences(terminal, screen, 1, kScreenRows), "");
}

TEST(FrameRenderer, SendsOnlyWhatChanged) {
    Screen screen;
    put(screen, 3, 1, "Account Number 1 of 120", 14, 0);
    put(screen, 5, 10, "..........", 14, 1);
    FrameRenderer renderer;
    render(renderer, screen);

    EXPECT_EQ(render(renderer, screen), "") << "an unchanged frame sends nothing";

    // The terminal's cursor stands on row 5 (where the screen's cursor was): a column move, and
    // only the colours that change.
    put(screen, 5, 10, "X", 14, 1);  // leaves the cursor at row 5, column 11
    EXPECT_EQ(render(renderer, screen), "\x1b[10G\x1b[93;44mX");

    // Changes close to the terminal's cursor and to each other, in the colours in force: the
    // cells between are sent again rather than cursor moves.
    put(screen, 5, 12, "Z", 14, 1);
    put(screen, 5, 14, "Q", 14, 1);
    EXPECT_EQ(render(renderer, screen), ".Z.Q");

    // Far apart, or in other colours: a cursor move, and the colours from a reset where that is
    // shorter than changing them one by one.
    put(screen, 5, 16, "A", 14, 1);
    put(screen, 5, 30, "B", 14, 1);
    put(screen, 5, 31, "C", 2, 0);
    EXPECT_EQ(render(renderer, screen), ".A\x1b[30GB\x1b[0;32;40mC");

    screen.placeCursor(20, 1);  // only the cursor moved
    EXPECT_EQ(render(renderer, screen), "\x1b[20H");
}

TEST(FrameRenderer, CursorAtThePendingColumnStandsInColumn80) {
    Screen screen;
    FrameRenderer renderer;
    render(renderer, screen);
    put(screen, 3, 1, std::string(80, '='));
    ASSERT_EQ(screen.cursorColumn(), kPendingColumn);
    const std::string out = render(renderer, screen);
    // An absolute column: a relative move from the pending column lands differently on
    // different terminals.
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(out.substr(out.size() - 5), "\x1b[80G");
}

TEST(FrameRenderer, AttributeChangesAreTheShortestThatSetEveryColour) {
    const auto a = [](int foreground, int background, bool blink = false) {
        return Attribute::of(foreground, background, blink);
    };
    const struct {
        std::optional<Attribute> from;
        Attribute to;
        const char* sequence;
    } cases[] = {
        {std::nullopt, a(7, 0), "\x1b[0;37;40m"},  // nothing known: every colour from a reset
        {a(7, 0), a(15, 0), "\x1b[97m"},
        {a(15, 0), a(14, 0), "\x1b[93m"},
        {a(15, 0), a(7, 0), "\x1b[22;37m"},  // the Linux console's bold goes first
        {a(7, 0), a(7, 1), "\x1b[44m"},
        {a(3, 1), a(11, 4), "\x1b[96;41m"},
        {a(7, 0), a(7, 0, true), "\x1b[5m"},
        {a(7, 0, true), a(7, 0), "\x1b[25m"},
        {a(15, 1, true), a(7, 0), "\x1b[0;37;40m"},  // shorter than 22;37;40;25
        {a(15, 1), a(6, 2, true), "\x1b[0;33;42;5m"},
        {a(9, 4), a(9, 4), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(attributeChange(c.from, c.to), c.sequence)
            << (c.from ? c.from->bits : -1) << " to " << int{c.to.bits};
    }
}

TEST(FrameRenderer, CursorMovementsAreTheShortest) {
    const struct {
        int fromRow, fromColumn, row, column;
        const char* sequence;
    } cases[] = {
        {0, 0, 1, 1, "\x1b[H"},
        {0, 0, 12, 1, "\x1b[12H"},
        {0, 0, 12, 40, "\x1b[12;40H"},
        {12, 5, 12, 6, "\x1b[C"},
        {12, 5, 12, 40, "\x1b[40G"},
        {12, 40, 12, 38, "\x1b[2D"},
        {12, 81, 12, 79, "\x1b[79G"},
        {12, 40, 12, 1, "\x1b[G"},
        {3, 7, 4, 7, "\x1b[B"},
        {9, 7, 4, 7, "\x1b[5A"},
        {3, 81, 4, 80, "\n\x1b[80G"},
        {3, 7, 9, 8, "\x1b[9;8H"},
        {20, 70, 20, 9, "\x1b[9G"},
        {20, 70, 20, 75, "\x1b[5C"},
        // To the next row: a line feed, then the column, as the line feed may return the
        // carriage on some terminals and not on others.
        {7, 60, 8, 1, "\r\n"},
        {7, 81, 8, 12, "\n\x1b[12G"},
        {7, 5, 8, 66, "\n\x1b[66G"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cursorMovement(c.fromRow, c.fromColumn, c.row, c.column), c.sequence)
            << c.fromRow << "," << c.fromColumn << " to " << c.row << "," << c.column;
    }
}

TEST(FrameRenderer, ABlankSendsNothingWhenOnlyItsForegroundChanged) {
    Screen screen;
    put(screen, 4, 1, "Conf", 14, 0);
    FrameRenderer renderer;
    Terminal terminal(25, 80);
    const auto send = [&] {
        const std::string out = render(renderer, screen);
        terminal.apply(out);
        return out;
    };
    send();

    // Cleared again in another foreground (as every redraw after the first clears in the
    // colour the last one left), then the same text drawn: nothing looks different.
    screen.setColour(15, 0);
    screen.clearScreen();
    put(screen, 4, 1, "Conf", 14, 0);
    screen.placeCursor(1, 1);
    EXPECT_EQ(send(), "\x1b[H");

    // A blinking blank and byte 0 look like any blank; another background does not.
    put(screen, 10, 1, std::string("\0 ", 2), 11, 0);
    put(screen, 10, 3, " ", 7 + 16, 0);
    EXPECT_EQ(send(), "\x1b[10;4H");
    put(screen, 10, 2, "  ", 7, 2);
    const std::string out = send();
    EXPECT_NE(out.find("42m  "), std::string::npos) << out;
    EXPECT_EQ(differences(terminal, screen, 1, kScreenRows), "");
}

// Rows whose columns alternate two colours, as the account screen's table does: the changed cells
// go one colour at a time, so the colour changes twice in the frame rather than at every column.
TEST(FrameRenderer, AlternatingColoursAreSentOneColourAtATime) {
    Screen screen;
    FrameRenderer renderer;
    Terminal terminal(25, 80);
    const auto table = [&screen](char letter) {
        for (int row = 7; row <= 19; ++row) {
            for (int column = 2; column <= 72; column += 10) {
                put(screen, row, column, std::string(6, letter), column % 20 == 2 ? 3 : 15, 0);
            }
        }
        screen.placeCursor(20, 1);
    };
    table('a');
    terminal.apply(render(renderer, screen));
    table('b');
    const std::string out = render(renderer, screen);
    terminal.apply(out);
    EXPECT_EQ(differences(terminal, screen, 1, kScreenRows), "");
    std::size_t colourChanges = 0;
    for (std::size_t at = out.find("m"); at != std::string::npos; at = out.find("m", at + 1)) {
        ++colourChanges;
    }
    EXPECT_LE(colourChanges, 2u) << out;
}

// Random edits, then the frame sent to the model terminal, which must show the screen after
// every frame. Two kinds of screen: every byte in every colour, and a few colours with many
// blanks between the glyphs, as the account screen has them, where the renderer sends the cells
// by colour rather than left to right and reorders its passes.
TEST(FrameRenderer, RandomFramesKeepTheTerminalEqualToTheScreen) {
    std::mt19937 random(20240601);
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    struct Colours {
        int foreground, background;
    };
    const Colours fewColours[] = {{15, 0}, {3, 0}, {3 + 16, 0}, {14, 1}, {7, 0}};
    for (const bool everyColour : {true, false}) {
        for (const TerminalSize size : {TerminalSize{25, 80}, TerminalSize{40, 132}}) {
            Screen screen;
            FrameRenderer renderer;
            Terminal terminal(size.rows, size.columns);
            for (int frame = 0; frame < 300; ++frame) {
                const int edits = pick(0, 3) == 0 ? pick(0, 2) : pick(1, 200);
                for (int e = 0; e < edits; ++e) {
                    std::string text(static_cast<std::size_t>(pick(1, 12)), ' ');
                    for (char& c : text) {
                        c = static_cast<char>(everyColour       ? pick(0, 255)
                                              : pick(0, 2) == 0 ? ' '
                                                                : pick('a', 'e'));
                    }
                    const Colours colours = everyColour
                                                ? Colours{pick(0, 31), pick(0, 15)}
                                                : fewColours[pick(0, std::size(fewColours) - 1)];
                    put(screen, pick(1, 25), pick(1, 80), text, colours.foreground,
                        colours.background);
                }
                if (pick(0, 40) == 0) screen.clearScreen();
                if (pick(0, 2) == 0) screen.placeCursor(pick(1, 25), pick(1, 80));
                terminal.apply(render(renderer, screen, size));
                ASSERT_EQ(differences(terminal, screen, 1, kScreenRows), "")
                    << "frame " << frame << " at " << size.columns << "x" << size.rows
                    << (everyColour ? ", every colour" : ", few colours");
            }
            for (int row = kScreenRows + 1; row <= size.rows; ++row) {
                EXPECT_EQ(terminal.rowText(row),
                          std::string(static_cast<std::size_t>(size.columns), ' '));
            }
        }
    }
}

TEST(FrameRenderer, TwentyFourRowsShowRowsOneToTwentyFourUntilRow25IsUsed) {
    const TerminalSize size{24, 80};
    Screen screen;
    put(screen, 1, 1, "top");
    put(screen, 24, 1, "row 24");
    FrameRenderer renderer;
    Terminal terminal(24, 80);
    terminal.apply(render(renderer, screen, size));
    EXPECT_EQ(differences(terminal, screen, 1, 24), "");

    // The error report reaches row 25: rows 2 to 25 are shown so that it can be read.
    put(screen, 25, 1, "Hit any key to return to system");
    terminal.apply(render(renderer, screen, size));
    EXPECT_EQ(differences(terminal, screen, 2, 24), "");
    EXPECT_EQ(terminal.rowText(24).substr(0, 31), "Hit any key to return to system");

    // The cursor alone on row 25 counts as well.
    Screen cursorBelow;
    cursorBelow.setCursor(25, 1);
    EXPECT_EQ(layoutFor(cursorBelow, size).firstRow, 2);
    EXPECT_EQ(layoutFor(Screen{}, size).firstRow, 1);
}

TEST(FrameRenderer, TooSmallShowsANoticeAndRepaintsWhenEnlarged) {
    Screen screen;
    put(screen, 2, 2, "Account");
    FrameRenderer renderer;
    for (const TerminalSize small :
         {TerminalSize{25, 79}, TerminalSize{23, 80}, TerminalSize{5, 20}}) {
        Terminal terminal(small.rows, small.columns);
        terminal.apply(render(renderer, screen, small));
        EXPECT_EQ(terminal.faults(), "");
        EXPECT_EQ(terminal.rowText(1).substr(0, 10), std::string(kTooSmallNotice).substr(0, 10));
        EXPECT_EQ(terminal.rowText(2), std::string(static_cast<std::size_t>(small.columns), ' '));
        put(screen, 3, 3, "changed while small");
        EXPECT_EQ(render(renderer, screen, small), "") << "nothing drawn while too small";
    }
    Terminal terminal(25, 80);
    terminal.apply(render(renderer, screen, {25, 80}));
    EXPECT_EQ(differences(terminal, screen, 1, kScreenRows), "");
}

TEST(FrameRenderer, InvalidateRepaintsEverything) {
    Screen screen;
    put(screen, 10, 5, "keep me", 11, 3);
    FrameRenderer renderer;
    render(renderer, screen);
    renderer.invalidate();
    Terminal terminal(25, 80);  // as if the terminal had been cleared meanwhile
    terminal.apply(render(renderer, screen));
    EXPECT_EQ(differences(terminal, screen, 1, kScreenRows), "");
}

}  // namespace
}  // namespace veldor
