/*
 * Checks how a text screen of 25 rows and 80 columns reacts to printed items, line ends, control
 * bytes, colours, cursor placement and teletype output. The tests work on Screen objects of their
 * own, send them text or commands, and read back cells, row text and the cursor. Where scrolling
 * or overwriting matters they start from a screen whose rows differ in letter and colour, so that
 * a row that moved is known by its content. Many cases turn on column 81, the pending column:
 * after a byte in column 80 the cursor rests there, and the move to the next row waits for what
 * follows. A refused argument arrives as a thrown ProgramEnd, which one helper catches and checks.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "system/program_end.h"
#include "testing/case_name.h"

namespace veldor {
namespace {

// Every row filled with its own letter ('A' on row 1 ... 'Y' on row 25) in its own colours
// (foreground row mod 16 on background row mod 8), the colours then set back to 7 on 0.
Screen letteredScreen() {
    Screen screen;
    for (int row = 1; row <= kScreenRows; ++row) {
        // The numbers wrap so that they stay in range: row 25 becomes 9 on 1.
        screen.setColour(row % 16, row % 8);
        screen.placeCursor(row, 1);
        // LineEnd::No matters on the bottom rows: a line end on row 24 or 25 would scroll the
        // letters already drawn.
        screen.printText(std::string(kScreenColumns, static_cast<char>('A' + row - 1)),
                         LineEnd::No);
    }
    // Only the colours are put back, not the cursor, so a test has to place the cursor itself
    // before it prints.
    screen.setColour(7, 0);
    return screen;
}

Attribute rowAttribute(int row) {
    // Has to follow the same formula as letteredScreen. Rows 16 apart share an attribute (1 and 17
    // are both 1 on 1), but neighbouring rows differ, which is enough to notice a shift by one
    // row.
    return Attribute::of(row % 16, row % 8, false);
}

std::string letters(int row) {
    return std::string(kScreenColumns, static_cast<char>('A' + row - 1));
}

// Takes the call as a function so that the exception can be caught here. An exception of another
// type is not caught and fails the test through GoogleTest.
void expectIllegalFunctionCall(const std::function<void()>& step) {
    try {
        step();
        // Reached only when the step returns normally, since a throw skips it.
        ADD_FAILURE() << "the step did not end the program";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.kind, ProgramEnd::Kind::Fatal);
        EXPECT_EQ(end.error, ErrorCode::IllegalFunctionCall);
    }
}

TEST(Screen, StartsBlankInLightGreyOnBlackWithTheCursorHome) {
    const Screen screen;
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            // ASSERT rather than EXPECT: the first wrong cell ends the test instead of giving up
            // to 2000 failures.
            ASSERT_EQ(screen.cell(row, column), (Cell{' ', Attribute::of(7, 0, false)}));
        }
    }
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(screen.foreground(), 7);
    EXPECT_EQ(screen.background(), 0);
}

// One print of a single item and the place it should take. An end column of 81 means that the last
// byte filled column 80 and the cursor is pending.
struct ItemCase {
    const char* name;
    int column;                 // cursor column on row 5 before printing
    std::size_t length;         // bytes of 'x'
    int firstRow, firstColumn;  // where the first byte lands
    int endRow, endColumn;      // the cursor afterwards
};

class ItemFits : public ::testing::TestWithParam<ItemCase> {};

// An item that does not fit in the rest of its row starts on the next row, unless it already
// starts in column 1, where it just wraps. From column 75, 10 bytes would reach column 84, so they
// move to row 6; from column 71 they end exactly at 80 and stay. From column 2, 256 bytes move to
// row 6, fill three rows (240 bytes) and leave 16 on row 9, so the cursor ends in column 17.
TEST_P(ItemFits, StartsWhereTheRuleSays) {
    const ItemCase& c = GetParam();
    Screen screen;
    screen.placeCursor(5, 1);
    // The start column is reached by printing because placeCursor refuses 81: 80 dots from column
    // 1 leave the cursor pending there.
    if (c.column > 1) screen.printText(std::string(c.column - 1, '.'), LineEnd::No);
    ASSERT_EQ(screen.cursorColumn(), c.column);

    screen.printText(std::string(c.length, 'x'), LineEnd::No);
    EXPECT_EQ(screen.cell(c.firstRow, c.firstColumn).character, 'x');
    if (c.firstColumn > 1) {
        // The cell to the left must still hold a dot, which shows that the item did not start
        // earlier.
        EXPECT_NE(screen.cell(c.firstRow, c.firstColumn - 1).character, 'x');
    }
    EXPECT_EQ(screen.cursorRow(), c.endRow);
    EXPECT_EQ(screen.cursorColumn(), c.endColumn);
}

INSTANTIATE_TEST_SUITE_P(
    Printing, ItemFits,
    ::testing::Values(ItemCase{"TooLongAtColumn75", 75, 10, 6, 1, 6, 11},
                    ItemCase{"FitsExactlyAtColumn71", 71, 10, 5, 71, 5, 81},
                    ItemCase{"LongerThanARowFromColumn1Wraps", 1, 100, 5, 1, 6, 21},
                    ItemCase{"OneByteFromThePendingColumn", 81, 1, 6, 1, 6, 2},
                    ItemCase{"LongItemFromColumn1StaysOnTheRow", 1, 256, 5, 1, 8, 17},
                    ItemCase{"LongItemFromColumn2MovesOn", 2, 256, 6, 1, 9, 17}),
    testing::NamedBy<&ItemCase::name>());

// An empty item has no byte to place, so it does not trigger the pending move. The logical column
// stays 81 while the visible cursor is held at 80.
TEST(Screen, EmptyTextAtThePendingColumnDoesNotMoveOn) {
    Screen screen;
    screen.placeCursor(5, 71);
    screen.printText("0123456789", LineEnd::No);
    screen.printText("", LineEnd::No);
    EXPECT_EQ(screen.cursorRow(), 5);
    EXPECT_EQ(screen.cursorColumn(), 81);
    EXPECT_EQ(screen.visibleCursorColumn(), 80);
}

TEST(Screen, EightyBytesOnRow24ScrollOnlyWhenSomethingFollows) {
    const std::string row24(kScreenColumns, '#');

    Screen alone = letteredScreen();
    alone.placeCursor(24, 1);
    alone.printText(row24, LineEnd::No);
    EXPECT_EQ(alone.rowText(23), letters(23)) << "no scroll yet";
    EXPECT_EQ(alone.rowText(24), row24);
    EXPECT_EQ(alone.cursorColumn(), kPendingColumn);

    // Both continuations start from copies of the same pending screen, so neither sees the effect
    // of the other.
    Screen lineEnd = alone;
    lineEnd.lineEnd();
    EXPECT_EQ(lineEnd.rowText(23), row24);
    EXPECT_EQ(lineEnd.rowText(24), std::string(kScreenColumns, ' '));
    // Row 22 now holds what was on row 23, so the screen moved up by exactly one row.
    EXPECT_EQ(lineEnd.rowText(22), letters(23));
    EXPECT_EQ(lineEnd.cursorRow(), 24);
    EXPECT_EQ(lineEnd.cursorColumn(), 1);

    Screen oneMore = alone;
    oneMore.printText("z", LineEnd::No);
    EXPECT_EQ(oneMore.rowText(23), row24);
    // The byte that caused the scroll lands in column 1 of the new blank row, and the other 79
    // cells are blank.
    EXPECT_EQ(oneMore.rowText(24), std::string("z").append(kScreenColumns - 1, ' '));
    EXPECT_EQ(oneMore.rowText(22), letters(23));
    EXPECT_EQ(oneMore.cursorRow(), 24);
    EXPECT_EQ(oneMore.cursorColumn(), 2);
}

// A line end on row 25 acts like one on row 24: rows 1 to 24 scroll and the cursor ends on row 24,
// column 1.
TEST(Screen, LineEndOnTheBottomRowsScrollsTheTextWindowAndLeavesRow25) {
    for (int fromRow : {24, 25}) {
        SCOPED_TRACE(fromRow);
        Screen screen = letteredScreen();
        // Colours that differ from those of the rows in view show that the new blank row takes the
        // current colours, while moved rows keep their own.
        screen.setColour(2, 4);
        screen.placeCursor(fromRow, 40);
        screen.lineEnd();
        for (int row = 1; row <= 23; ++row) {
            ASSERT_EQ(screen.rowText(row), letters(row + 1)) << row;
            ASSERT_EQ(screen.cell(row, 80).attribute, rowAttribute(row + 1)) << row;
        }
        for (int column = 1; column <= kScreenColumns; ++column) {
            ASSERT_EQ(screen.cell(24, column), (Cell{' ', Attribute::of(2, 4, false)}));
            ASSERT_EQ(screen.cell(25, column), (Cell{'Y', rowAttribute(25)}));
        }
        EXPECT_EQ(screen.cursorRow(), 24);
        EXPECT_EQ(screen.cursorColumn(), 1);
    }
}

TEST(Screen, LineEndAboveTheBottomMovesToTheNextRowWithoutScrolling) {
    Screen screen = letteredScreen();
    // One byte in column 80 leaves the cursor pending, and the line end must then go down one row,
    // not two: from row 23 to row 24, without a scroll.
    screen.placeCursor(23, 81 - 1);
    screen.printText("!", LineEnd::No);  // pending at column 81
    screen.lineEnd();
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(screen.rowText(1), letters(1));
}

TEST(Screen, AnEmptyTextWithALineEndIsJustALineEnd) {
    Screen split;
    split.placeCursor(3, 7);
    split.printText("abc", LineEnd::No);
    split.printText("", LineEnd::Yes);

    Screen whole;
    whole.placeCursor(3, 7);
    whole.printText("abc", LineEnd::Yes);

    // Compares the screens as whole objects, so a difference that Screen's equality covers fails
    // here even if text and cursor agree.
    EXPECT_EQ(split, whole);
    EXPECT_EQ(whole.cursorRow(), 4);
    EXPECT_EQ(whole.cursorColumn(), 1);
}

// Foregrounds run from 0 to 31 and backgrounds from 0 to 15, but a cell keeps less: 20 on 9 is
// shown as 4 on 1 with the third attribute value true, since 20 is 16 + 4 and 9 is 8 + 1.
TEST(Screen, ColoursGiveTheAttributeAndRejectOutOfRangeNumbers) {
    struct ColourCase {
        int foreground, background;
        Attribute shown;
    };
    const ColourCase cases[] = {
        {0, 15, Attribute::of(0, 7, false)}, {15, 1, Attribute::of(15, 1, false)},
        {16, 0, Attribute::of(0, 0, true)},  {20, 9, Attribute::of(4, 1, true)},
        {31, 8, Attribute::of(15, 0, true)},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.foreground << " on " << c.background);
        Screen screen;
        screen.setColour(c.foreground, c.background);
        screen.printText("x", LineEnd::No);
        EXPECT_EQ(screen.cell(1, 1), (Cell{'x', c.shown}));
    }

    Screen screen;
    screen.setColour(0, 15);
    screen.setColour(14);
    EXPECT_EQ(screen.background(), 15) << "an omitted background stays";
    // The background is kept as the number given, 15, and is reduced to 7 only in the attribute.
    EXPECT_EQ(screen.attribute(), Attribute::of(14, 7, false));

    expectIllegalFunctionCall([&] { screen.setColour(32); });
    expectIllegalFunctionCall([&] { screen.setColour(-1); });
    expectIllegalFunctionCall([&] { screen.setColour(1, 16); });
    expectIllegalFunctionCall([&] { screen.setColour(1, -1); });
    // A refused call must change nothing. The last two calls pass a valid foreground of 1, so
    // storing it before checking the background would show here.
    EXPECT_EQ(screen.foreground(), 14);
    EXPECT_EQ(screen.background(), 15);
}

// Unlike the form feed, this clears row 25 as well.
TEST(Screen, ClearScreenFillsAll25RowsInTheCurrentColours) {
    Screen screen = letteredScreen();
    screen.setColour(15, 1);
    screen.placeCursor(12, 40);
    screen.clearScreen();
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            ASSERT_EQ(screen.cell(row, column), (Cell{' ', Attribute::of(15, 1, false)}));
        }
    }
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(Screen, PlaceCursorTakesRows1To25AndColumns1To80) {
    Screen screen;
    screen.placeCursor(25, 80);
    EXPECT_EQ(screen.cursorRow(), 25);
    EXPECT_EQ(screen.cursorColumn(), 80);
    // Column 81 is refused although the cursor can rest there: only printing leads to the pending
    // column.
    for (auto [row, column] : {std::pair{0, 5}, {5, 81}, {26, 1}, {1, 0}}) {
        SCOPED_TRACE(::testing::Message() << row << "," << column);
        // The lambda gets copies under the same names because C++17 does not let it capture
        // structured bindings directly.
        expectIllegalFunctionCall(
            [&, row = row, column = column] { screen.placeCursor(row, column); });
    }
}

struct ControlCase {
    const char* name;
    char byte;
    int row, column;        // the cursor before; 81 is the pending column
    int endRow, endColumn;  // the cursor after
};

class ControlByte : public ::testing::TestWithParam<ControlCase> {};

// Right and Left cross row ends but stop at the edges: Right from row 24, column 80 and Left from
// row 1, column 1 stay put. Left from the pending column counts as starting at 80 and gives 79.
// Line feed and carriage return each go to column 1 of the next row.
TEST_P(ControlByte, MovesTheCursorWithoutWritingACell) {
    const ControlCase& c = GetParam();
    Screen screen = letteredScreen();
    const Screen before = screen;
    if (c.column == kPendingColumn) {
        // Only inside one item that starts in column 1 does a byte meet the pending column:
        // a new item from column 81 moves on to the next row first.
        screen.placeCursor(c.row, 1);
        // Printing the row's own letters again keeps its text the same, so the comparison below
        // still holds; the colours of the row do change, but only text is compared.
        screen.printText(letters(c.row) + c.byte, LineEnd::No);
    } else {
        screen.placeCursor(c.row, c.column);
        screen.printText(std::string(1, c.byte), LineEnd::No);
    }
    EXPECT_EQ(screen.cursorRow(), c.endRow);
    EXPECT_EQ(screen.cursorColumn(), c.endColumn);
    for (int row = 1; row <= kScreenRows; ++row) {
        ASSERT_EQ(screen.rowText(row), before.rowText(row)) << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Printing, ControlByte,
                         ::testing::Values(ControlCase{"Beep", 7, 5, 10, 5, 10},
                                         ControlCase{"HomeFromTheMiddle", 11, 12, 40, 1, 1},
                                         ControlCase{"RightInTheRow", 28, 5, 10, 5, 11},
                                         ControlCase{"RightFromColumn80", 28, 5, 80, 6, 1},
                                         ControlCase{"RightFromThePendingColumn", 28, 5, 81, 6, 1},
                                         ControlCase{"RightStaysOnRow24", 28, 24, 80, 24, 80},
                                         ControlCase{"LeftInTheRow", 29, 5, 10, 5, 9},
                                         ControlCase{"LeftFromColumn1", 29, 5, 1, 4, 80},
                                         ControlCase{"LeftStaysOnRow1", 29, 1, 1, 1, 1},
                                         ControlCase{"LeftFromThePendingColumn", 29, 5, 81, 5, 79},
                                         ControlCase{"Up", 30, 5, 10, 4, 10},
                                         ControlCase{"UpStaysOnRow1", 30, 1, 10, 1, 10},
                                         ControlCase{"Down", 31, 5, 10, 6, 10},
                                         ControlCase{"DownStaysOnRow24", 31, 24, 10, 24, 10},
                                         ControlCase{"LineFeed", 10, 5, 10, 6, 1},
                                         ControlCase{"CarriageReturn", 13, 5, 81, 6, 1}),
                         testing::NamedBy<&ControlCase::name>());

TEST(Screen, BeepIsCountedUntilTaken) {
    Screen screen;
    screen.printText("a\ab\a", LineEnd::No);
    EXPECT_EQ(screen.rowText(1).substr(0, 3), "ab ");
    EXPECT_EQ(screen.takeBeeps(), 2);
    // Taking the count resets it, so a second call finds nothing.
    EXPECT_EQ(screen.takeBeeps(), 0);
}

// The stops are columns 9, 17 and so on up to 81. From column 8 a tab writes one blank, from
// column 9 it writes eight, and from 73 it fills the row and leaves the cursor pending.
TEST(Screen, TabPrintsBlanksToTheNextEighthColumn) {
    struct TabCase {
        int column, endColumn;
    };
    for (const TabCase& c : {TabCase{1, 9}, {5, 9}, {8, 9}, {9, 17}, {73, 81}, {80, 81}}) {
        SCOPED_TRACE(c.column);
        Screen screen = letteredScreen();
        screen.setColour(3, 5);
        screen.placeCursor(5, c.column);
        screen.printText("\t", LineEnd::No);
        EXPECT_EQ(screen.cursorRow(), 5);
        EXPECT_EQ(screen.cursorColumn(), c.endColumn);
        for (int column = c.column; column < c.endColumn; ++column) {
            ASSERT_EQ(screen.cell(5, column), (Cell{' ', Attribute::of(3, 5, false)})) << column;
        }
        if (c.endColumn <= kScreenColumns) {
            // The letter at the stop itself survives, so the tab did not write one blank too many.
            // At 81 there is no cell to look at.
            EXPECT_EQ(screen.cell(5, c.endColumn).character, 'E');
        }
    }

    Screen pending;  // from the pending column the blanks start on the next row
    pending.placeCursor(5, 80);
    pending.printText("x\t", LineEnd::No);
    EXPECT_EQ(pending.cursorRow(), 6);
    EXPECT_EQ(pending.cursorColumn(), 9);
}

TEST(Screen, FormFeedClearsTheTextWindowOnly) {
    Screen screen = letteredScreen();
    screen.setColour(1, 2);
    screen.placeCursor(10, 10);
    screen.printText("\f", LineEnd::No);
    for (int row = 1; row <= kTextWindowRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            ASSERT_EQ(screen.cell(row, column), (Cell{' ', Attribute::of(1, 2, false)}));
        }
    }
    EXPECT_EQ(screen.rowText(25), letters(25));
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(Screen, EveryOtherByteIsAGlyph) {
    std::string glyphs;
    for (int byte = 0; byte < 256; ++byte) {
        // These ten bytes beep, tab or move the cursor, which leaves 246 glyphs. Bytes such as 0
        // and 8 are among them and must be shown, not acted on.
        if (byte == 7 || byte == 9 || (byte >= 10 && byte <= 13) || (byte >= 28 && byte <= 31)) {
            continue;
        }
        glyphs.push_back(static_cast<char>(byte));
    }
    Screen screen;
    screen.printText(glyphs, LineEnd::No);
    std::string shown;
    // 246 bytes from column 1 take three full rows and six cells of a fourth, so the loop stops
    // after row 4 and the blanks at its end are cut off below.
    for (int row = 1; shown.size() < glyphs.size(); ++row) shown += screen.rowText(row);
    EXPECT_EQ(shown.substr(0, glyphs.size()), glyphs);
    EXPECT_EQ(screen.takeBeeps(), 0);
}

TEST(Screen, PrintNumberIsTheNumberTextAndABlankAsOneItem) {
    Screen screen;
    screen.placeCursor(3, 16);
    screen.printNumber(5, LineEnd::No);
    // A positive number has a blank where the minus sign would stand, so 5 takes columns 16 to 18
    // and the cursor ends at 19.
    EXPECT_EQ(screen.rowText(3).substr(15, 3), " 5 ");
    EXPECT_EQ(screen.cursorColumn(), 19);

    screen.printNumber(-1, LineEnd::No);
    EXPECT_EQ(screen.rowText(3).substr(18, 3), "-1 ");

    screen.placeCursor(7, 79);  // " 5 " needs three columns, two are left
    screen.printNumber(5, LineEnd::Yes);
    EXPECT_EQ(screen.rowText(8).substr(0, 3), " 5 ");
    EXPECT_EQ(screen.cursorRow(), 9);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(Screen, TeletypeReplacesCharactersAndKeepsEveryCellsColours) {
    Screen screen = letteredScreen();
    screen.setColour(14, 4);  // the current colours play no part
    screen.placeCursor(3, 78);
    // a, b and c fill columns 78 to 80 and d wraps to row 4. Here a carriage return only goes back
    // to column 1 of the same row, so Z overwrites x, while in printText it also moves down.
    screen.teletype("abcd\r\nxy\rZ");

    EXPECT_EQ(screen.rowText(3).substr(77), "abc");
    EXPECT_EQ(screen.rowText(4).substr(0, 2), "dD") << "the byte past column 80 wraps";
    EXPECT_EQ(screen.rowText(5).substr(0, 3), "ZyE");
    for (int column = 1; column <= kScreenColumns; ++column) {
        ASSERT_EQ(screen.cell(3, column).attribute, rowAttribute(3));
        ASSERT_EQ(screen.cell(4, column).attribute, rowAttribute(4));
        ASSERT_EQ(screen.cell(5, column).attribute, rowAttribute(5));
    }
    EXPECT_EQ(screen.cursorRow(), 5);
    EXPECT_EQ(screen.cursorColumn(), 2);
}

TEST(Screen, TeletypeLineFeedOnRow25MovesTheWholeScreenUp) {
    Screen screen = letteredScreen();
    screen.placeCursor(24, 5);
    // The first line feed reaches row 25 and the second one scrolls. All 25 rows take part, unlike
    // printed text, which leaves row 25 in place.
    screen.teletype("\r\n\r\nok");
    for (int row = 1; row <= 24; ++row) {
        ASSERT_EQ(screen.rowText(row), letters(row + 1)) << row;
        ASSERT_EQ(screen.cell(row, 1).attribute, rowAttribute(row + 1)) << row;
    }
    EXPECT_EQ(screen.rowText(25), "ok" + std::string(78, ' '));
    // The new bottom row keeps the colours that row 25 had, not the current 7 on 0.
    EXPECT_EQ(screen.cell(25, 80), (Cell{' ', rowAttribute(25)}));
    EXPECT_EQ(screen.cursorRow(), 25);
    EXPECT_EQ(screen.cursorColumn(), 3);
}

TEST(Screen, TeletypeWrapsPastColumn80OfRow25) {
    Screen screen = letteredScreen();
    screen.placeCursor(25, 80);
    screen.teletype("12");
    // The 1 was written in row 25, column 80 and moved up with its row when the wrap scrolled the
    // screen; the 2 then starts the new row 25.
    EXPECT_EQ(screen.rowText(24), std::string(79, 'Y') + "1");
    EXPECT_EQ(screen.rowText(25), "2" + std::string(79, ' '));
    EXPECT_EQ(screen.rowText(1), letters(2));
}

}  // namespace
}  // namespace veldor
