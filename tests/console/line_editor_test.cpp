/*
 * Tests line input and key polling of a Console whose keys come from a ScriptedBackend. The keys
 * are queued first, then readLine or pollKey takes them, and the checks look at the returned line,
 * the screen, and the backend's record of beeps, key waits and frames. Two parameterised suites
 * cover the editing keys and the 255-byte limit by the line they give, and the single tests after
 * them cover the cursor, scrolling, Ctrl+C and beeps. A read ends at Enter, so a script for
 * readLine has to queue one, unless Ctrl+C ends the program first.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/scripted_backend.h"
#include "system/program_end.h"
#include "testing/case_name.h"

namespace veldor {
namespace {

// Keys as text: an extended key as a 0 and its scan code, any other text one key per byte.
std::string extendedText(std::uint8_t scanCode) {
    return std::string{'\0', static_cast<char>(scanCode)};
}
// The size is tested first, so text[0] is read only from a two-byte string. A two-letter text such
// as "ab" fails on its first byte and is typed as two keys.
bool isExtendedText(const std::string& text) {
    return text.size() == 2 && text[0] == '\0';
}

const std::string kLeft = extendedText(key::kLeft);
const std::string kRight = extendedText(key::kRight);
const std::string kHome = extendedText(key::kHome);
const std::string kEnd = extendedText(key::kEnd);
const std::string kIns = extendedText(key::kInsert);
const std::string kDel = extendedText(key::kDelete);
const std::string kCtrlLeft = extendedText(key::kCtrlLeft);
const std::string kCtrlRight = extendedText(key::kCtrlRight);
const std::string kCtrlEnd = extendedText(key::kCtrlEnd);
const std::string kUp = extendedText(key::kUp);
const std::string kDown = extendedText(key::kDown);
const std::string kF1 = extendedText(key::kF1);
const std::string kPageUp = extendedText(key::kPageUp);
const std::string kEsc = "\x1b";
const std::string kBackspace = "\b";
const std::string kTab = "\t";
const std::string kEnter = "\r";

// Pushes the keys: an extended key as it is, any other text as one key per byte.
void push(ScriptedBackend& backend, const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
        if (isExtendedText(k)) {
            // The cast to an unsigned byte keeps a scan code above 127 from turning negative where
            // char is signed.
            backend.pushKey(key::extended(static_cast<std::uint8_t>(k[1])));
        } else {
            backend.typeKeys(k);
        }
    }
}

// The keys are split into several strings because an extended key has to be an element of its own:
// push recognises it only when the string holds nothing else.
struct EditCase {
    const char* name;
    std::vector<std::string> keys;  // Enter follows
    std::string line;
};

class LineEditorKeys : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditorKeys, GiveTheLine) {
    ScriptedBackend backend;
    Console console(backend);
    push(backend, GetParam().keys);
    push(backend, {kEnter});
    EXPECT_EQ(console.readLine(), GetParam().line);
    // With no key left over, the read took the whole script and did not end before the Enter.
    EXPECT_EQ(backend.waitingKeys(), 0u);
    EXPECT_EQ(backend.beeps, 0);
}

// The mode cases use a byte typed after the key to show the mode. In LeftReturnsToOverwrite the
// position goes to 0, then 1, Ins turns inserting on and Left goes back to 0; the x then replaces
// the a and gives "xbcd", where insert mode would give "xabcd". In CtrlLeftTwice the position goes
// from 13 to 9 to 4, so the X replaces the t of "two3".
INSTANTIATE_TEST_SUITE_P(
    Editing, LineEditorKeys,
    ::testing::Values(
        EditCase{"EnterAlone", {}, ""}, EditCase{"EscapeErasesTheLine", {"ab", kEsc, "c"}, "c"},
        EditCase{"EscapeFromTheMiddle", {"abc", kLeft, kEsc, "d"}, "d"},
        EditCase{"OverwriteIsTheStartMode", {"abc", kHome, "x"}, "xbc"},
        EditCase{"InsertMode", {"abc", kHome, kIns, "xy"}, "xyabc"},
        EditCase{"InsTogglesBack", {"abc", kHome, kIns, kIns, "x"}, "xbc"},
        EditCase{"LeftReturnsToOverwrite", {"abcd", kHome, kRight, kIns, kLeft, "x"}, "xbcd"},
        EditCase{"RightReturnsToOverwrite", {"abcd", kHome, kIns, kRight, "x"}, "axcd"},
        EditCase{"HomeReturnsToOverwrite", {"abcd", kHome, kRight, kIns, kHome, "x"}, "xbcd"},
        EditCase{"CtrlLeftReturnsToOverwrite", {"ab cd", kIns, kCtrlLeft, "x"}, "ab xd"},
        EditCase{"CtrlRightReturnsToOverwrite", {"ab cd", kHome, kIns, kCtrlRight, "x"}, "ab xd"},
        EditCase{"BackspaceAtTheEnd", {"abc", kBackspace}, "ab"},
        EditCase{"BackspaceInTheMiddle", {"abc", kLeft, kBackspace, "x"}, "ax"},
        EditCase{"BackspaceAtTheStartDeletesTheByteThere", {"abc", kHome, kBackspace}, "bc"},
        EditCase{"BackspaceOnAnEmptyLine", {kBackspace, "a"}, "a"},
        EditCase{"BackspaceKeepsInsertMode", {"abcd", kLeft, kIns, kBackspace, "xy"}, "abxyd"},
        EditCase{"LeftAtTheStartStays", {"ab", kHome, kLeft, "x"}, "xb"},
        EditCase{"RightMovesOverTheLine", {"abc", kHome, kRight, kRight, "x"}, "abx"},
        EditCase{"RightAtTheEndTypesABlank", {"ab", kRight, kRight, "c"}, "ab  c"},
        EditCase{"EndAfterHome", {"abc", kHome, kEnd, "d"}, "abcd"},
        EditCase{"CtrlLeftToTheWordStart", {"one two3 four", kCtrlLeft, "X"}, "one two3 Xour"},
        EditCase{"CtrlLeftTwice", {"one two3 four", kCtrlLeft, kCtrlLeft, "X"}, "one Xwo3 four"},
        EditCase{"CtrlLeftSkipsPunctuation", {"ab,-cd", kCtrlLeft, kCtrlLeft, "X"}, "Xb,-cd"},
        EditCase{"CtrlLeftFromInsideAWord", {"ab cdef", kLeft, kLeft, kCtrlLeft, "X"}, "ab Xdef"},
        EditCase{"CtrlLeftAtTheStartStays", {"ab", kHome, kCtrlLeft, "X"}, "Xb"},
        EditCase{"NonAsciiBytesAreNoWordBytes",
                 {"ab\x81\x82"
                  "cd",
                  kCtrlLeft, "X"},
                 "ab\x81\x82Xd"},
        EditCase{"CtrlRightToTheNextWord", {"one two", kHome, kCtrlRight, "X"}, "one Xwo"},
        EditCase{
            "CtrlRightFromInsideAWord", {"one two", kHome, kRight, kCtrlRight, "X"}, "one Xwo"},
        EditCase{
            "CtrlRightOverDigitsAndPunctuation", {"a1b2..c", kHome, kCtrlRight, "X"}, "a1b2..X"},
        EditCase{"CtrlRightPastTheLastWord",
                 {"one two", kHome, kCtrlRight, kCtrlRight, "X"},
                 "one twoX"},
        EditCase{"CtrlEndDeletesToTheEnd", {"abcdef", kHome, kRight, kRight, kCtrlEnd, "x"}, "abx"},
        EditCase{"CtrlEndAtTheEnd", {"abc", kCtrlEnd}, "abc"},
        EditCase{"DelAtThePosition", {"abc", kHome, kDel}, "bc"},
        EditCase{"DelAtTheEndDoesNothing", {"abc", kDel, "d"}, "abcd"},
        EditCase{"DelOnTheLastByteDeletesIt", {"abc", kLeft, kDel}, "ab"},
        EditCase{"DelKeepsTheMode", {"abcd", kHome, kIns, kDel, "x"}, "xbcd"},
        EditCase{"TabFromTheStart", {kTab, "x"}, "        x"},
        EditCase{"TabToTheNextMultipleOf8", {"abc", kTab, "x"}, "abc     x"},
        EditCase{"TabFromAMultipleOf8", {"abcdefgh", kTab, "x"}, "abcdefgh        x"},
        EditCase{"TabOverwritesInOverwriteMode", {"abcdefghij", kHome, kTab}, "        ij"},
        EditCase{"TabInsertsInInsertMode", {"abc", kHome, kIns, kTab}, "        abc"},
        EditCase{"OtherExtendedKeysAreIgnored", {"ab", kUp, kDown, kF1, kPageUp, "c"}, "abc"},
        EditCase{"AnyOtherByteIsStoredAsItCame",
                 {std::string("\x01\x07\x0a\x1a\x7f\x81\xff", 7)},
                 std::string("\x01\x07\x0a\x1a\x7f\x81\xff", 7)}),
    testing::NamedBy<&EditCase::name>());

// Like EditCase, with the number of keys that must be refused with a beep.
struct LimitCase {
    const char* name;
    std::vector<std::string> keys;
    std::string line;
    int beeps;
};

class LineEditorLimit : public ::testing::TestWithParam<LimitCase> {};

// A refused key must leave the line as it was and the read going on, so the Enter after it still
// returns the full line.
TEST_P(LineEditorLimit, Holds255BytesAndBeepsOncePerRefusedKey) {
    ScriptedBackend backend;
    Console console(backend);
    push(backend, GetParam().keys);
    push(backend, {kEnter});
    EXPECT_EQ(console.readLine(), GetParam().line);
    EXPECT_EQ(backend.beeps, GetParam().beeps);
}

const std::string k255(255, 'a');
// A full line whose first byte was overwritten: 1 + 254 is still 255 bytes, so no room is needed
// and no beep sounds.
const std::string kB254 = std::string(1, 'b').append(254, 'a');

// TabStopsAtTheLimit starts at 250, where the next multiple of 8 is 256. Six blanks are wanted and
// five fit, and the whole Tab counts as one refused key, so it beeps once.
INSTANTIATE_TEST_SUITE_P(
    Editing, LineEditorLimit,
    ::testing::Values(LimitCase{"The256thLetter", {k255 + "b"}, k255, 1},
                    LimitCase{"ThreeMoreLetters", {k255 + "bcd"}, k255, 3},
                    LimitCase{"InsertIntoAFullLine", {k255, kHome, kIns, "b"}, k255, 1},
                    LimitCase{"OverwriteInAFullLine", {k255, kHome, "b"}, kB254, 0},
                    LimitCase{"RightAtTheEndOfAFullLine", {k255, kRight}, k255, 1},
                    LimitCase{"TabStopsAtTheLimit",
                              {std::string(250, 'a'), kTab},
                              std::string(250, 'a') + "     ",
                              1}),
    testing::NamedBy<&LimitCase::name>());

// Columns count from 1 and string positions from 0, hence the subtraction: column 5 with count 10
// reads columns 5 to 14.
std::string cells(const Screen& screen, int row, int column, int count) {
    return screen.rowText(row).substr(column - 1, count);
}

TEST(LineEditor, ShowsTheLineInTheCurrentColoursAndBlanksWhatItLeaves) {
    ScriptedBackend backend;
    Console console(backend);
    console.placeCursor(10, 5);
    console.printText("zzzzzzzzzz", LineEnd::No);
    console.placeCursor(10, 5);
    console.setColour(14, 1);
    // The letters cover columns 5 to 10. Three Lefts put the position on the d, Ctrl+End leaves
    // "abc", and Home with Del leaves "bc".
    push(backend, {"abcdef", kLeft, kLeft, kLeft, kCtrlEnd, kHome, kDel});
    push(backend, {kEnter});

    EXPECT_EQ(console.readLine(), "bc");
    const Screen& screen = console.screen();
    EXPECT_EQ(cells(screen, 10, 5, 10), "bc    zzzz");
    // The range includes columns 7 to 10, which the deleted bytes left: they must be blanked in
    // the line's colours and not in those from before.
    for (int column = 5; column <= 10; ++column) {
        EXPECT_EQ(screen.cell(10, column).attribute, Attribute::of(14, 1, false)) << column;
    }
    // The line never reached column 11, so the z there keeps the colours it was printed in.
    EXPECT_EQ(screen.cell(10, 11).attribute, Attribute::of(7, 0, false));
    EXPECT_EQ(screen.cursorRow(), 11);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(LineEditor, TheCursorStandsAtThePositionWhileEditing) {
    ScriptedBackend backend;
    Console console(backend);
    console.placeCursor(7, 30);
    push(backend, {"abcde", kLeft, kLeft});
    push(backend, {kEnter});
    console.readLine();
    // The frame shown while waiting for Enter.
    EXPECT_EQ(backend.lastFrame.cursorRow(), 7);
    // Five letters move the cursor from column 30 to 35, and two Lefts bring it back to 33.
    EXPECT_EQ(backend.lastFrame.cursorColumn(), 33);
    // Five letters, two Lefts and Enter make eight waits. A frame must be shown for each, but more
    // are allowed, so the next check is a lower bound.
    EXPECT_EQ(backend.keyWaits, 8);
    EXPECT_GE(backend.frames, 8);
}

TEST(LineEditor, AFullRowShowsTheCursorOnTheNextRow) {
    ScriptedBackend backend;
    Console console(backend);
    // Ten bytes from column 71 fill the row exactly up to column 80.
    console.placeCursor(7, 71);
    push(backend, {"0123456789"});
    push(backend, {kEnter});
    EXPECT_EQ(console.readLine(), "0123456789");
    EXPECT_EQ(backend.lastFrame.cursorRow(), 8);
    EXPECT_EQ(backend.lastFrame.cursorColumn(), 1);
    // Enter leaves the cursor behind the last byte, at the pending column, and the line end
    // then moves one row, not two.
    EXPECT_EQ(console.screen().cursorRow(), 8);
    EXPECT_EQ(console.screen().cursorColumn(), 1);
}

TEST(LineEditor, StartsOnTheNextRowFromThePendingColumn) {
    ScriptedBackend backend;
    Console console(backend);
    console.placeCursor(10, 1);
    // Eighty characters fill row 10 and leave the cursor pending behind column 80. If the line
    // started there without moving on, the x could damage the row.
    console.printText(std::string(80, '-'), LineEnd::No);
    backend.typeLine("x");
    EXPECT_EQ(console.readLine(), "x");
    EXPECT_EQ(console.screen().rowText(10), std::string(80, '-'));
    EXPECT_EQ(console.screen().cell(11, 1).character, 'x');
}

// Enter on row 24 scrolls the rows above row 25 up by one: the text of row 23 goes to row 22 and
// the typed line to row 23. The empty line is tried too, since it must scroll just the same.
TEST(LineEditor, EnterOnRow24ScrollsOnceAndLeavesRow25) {
    for (const std::string typed : {"", "hi"}) {
        SCOPED_TRACE(typed);
        ScriptedBackend backend;
        Console console(backend);
        console.placeCursor(23, 1);
        console.printText("row 23", LineEnd::No);
        console.placeCursor(25, 1);
        console.printText("row 25", LineEnd::No);
        console.placeCursor(24, 1);
        backend.typeLine(typed);

        EXPECT_EQ(console.readLine(), typed);
        const Screen& screen = console.screen();
        EXPECT_EQ(cells(screen, 22, 1, 6), "row 23");
        EXPECT_EQ(cells(screen, 23, 1, 2), typed.empty() ? "  " : typed);
        EXPECT_EQ(screen.rowText(24), std::string(80, ' '));
        EXPECT_EQ(cells(screen, 25, 1, 6), "row 25");
        EXPECT_EQ(screen.cursorRow(), 24);
        EXPECT_EQ(screen.cursorColumn(), 1);
    }
}

TEST(LineEditor, TheStartMovesUpWhenTheLineScrollsTheScreen) {
    ScriptedBackend backend;
    Console console(backend);
    console.placeCursor(20, 1);
    console.printText("mark", LineEnd::No);
    // Columns 70 to 80 hold 11 bytes, so the 12th, the l, needs a new row and scrolls the screen.
    // The line then starts on row 23, and Home has to go there and not to row 24.
    console.placeCursor(24, 70);
    push(backend, {"abcdefghijklmno"});
    push(backend, {kHome});
    // Enter is pressed with the position just after the X, on the line's first row. The line end
    // must still come after the last byte, a row further down, or "lmno" would be left on row 24
    // where the next output goes.
    backend.typeLine("X");

    EXPECT_EQ(console.readLine(), "Xbcdefghijklmno");
    const Screen& screen = console.screen();
    // Typing the 12th byte scrolled once; Enter scrolled once more.
    EXPECT_EQ(cells(screen, 18, 1, 4), "mark");
    EXPECT_EQ(cells(screen, 22, 70, 11), "Xbcdefghijk");
    EXPECT_EQ(cells(screen, 23, 1, 5), "lmno ");
    EXPECT_EQ(screen.rowText(24), std::string(80, ' '));
    // The frame before Enter shows the cursor after the X, on the line's moved start row.
    EXPECT_EQ(backend.lastFrame.cursorRow(), 23);
    EXPECT_EQ(backend.lastFrame.cursorColumn(), 71);
}

TEST(LineEditor, AFullLineOnRow24ScrollsOncePerRowItNeeds) {
    ScriptedBackend backend;
    Console console(backend);
    console.placeCursor(1, 1);
    console.printText("top", LineEnd::No);
    console.placeCursor(24, 1);
    std::string line;
    // The letters repeat after 26, which does not divide 80, so the four rows begin with a, c, e
    // and g, and a row that lands in the wrong place is noticed.
    for (int i = 0; i < 255; ++i) line.push_back(static_cast<char>('a' + i % 26));
    push(backend, {line, kHome, "#", kEnd, kBackspace});

    push(backend, {kEnter});
    // Backspace after End removes the last of the 255 bytes, and the # typed after Home replaces
    // the first.
    std::string typed = line.substr(0, 254);
    typed[0] = '#';
    EXPECT_EQ(console.readLine(), typed);
    const Screen& screen = console.screen();
    // Four rows of line: three scrolls while typing, one for Enter; "top" has gone.
    EXPECT_EQ(screen.rowText(20), typed.substr(0, 80));
    EXPECT_EQ(screen.rowText(21), line.substr(80, 80));
    EXPECT_EQ(screen.rowText(22), line.substr(160, 80));
    // The last row holds bytes 240 to 253, which are 14, and 66 blanks fill it to 80. The first of
    // these blanks is where the deleted byte stood.
    EXPECT_EQ(screen.rowText(23), line.substr(240, 14) + std::string(66, ' '));
    EXPECT_EQ(screen.rowText(24), std::string(80, ' '));
    EXPECT_EQ(screen.rowText(1).substr(0, 3), "   ");
}

TEST(LineEditor, AShrinkingWrappedLineBlanksTheNextRow) {
    ScriptedBackend backend;
    Console console(backend);
    console.placeCursor(5, 75);
    // From column 75 six letters fit on row 5 and "ghij" wraps to row 6. Esc must blank both rows,
    // although "xy" then needs only the first.
    push(backend, {"abcdefghij", kEsc, "xy"});
    push(backend, {kEnter});
    EXPECT_EQ(console.readLine(), "xy");
    EXPECT_EQ(cells(console.screen(), 5, 75, 6), "xy    ");
    EXPECT_EQ(cells(console.screen(), 6, 1, 5), "     ");
}

TEST(LineEditor, TypedControlBytesShowAsGlyphsWithoutActing) {
    ScriptedBackend backend;
    Console console(backend);
    console.placeCursor(3, 1);
    // The explicit length matches the bytes a, 7, 10 and 12. They must land in four neighbouring
    // cells, so the 10 may not move the cursor to another row.
    backend.typeLine(std::string("a\x07\x0a\x0c", 4));
    console.readLine();
    EXPECT_EQ(cells(console.screen(), 3, 1, 4), std::string("a\x07\x0a\x0c", 4));
    EXPECT_EQ(backend.beeps, 0);
}

TEST(LineEditor, CtrlCDiscardsWaitingKeysAndBreaks) {
    ScriptedBackend backend;
    Console console(backend);
    // Byte 3 is Ctrl+C. The "zz" and the Enter are already waiting when it is read, and must be
    // thrown away so that no later read finds them.
    push(backend, {"ab", "\x03", "zz"});
    push(backend, {kEnter});
    try {
        console.readLine();
        ADD_FAILURE() << "Ctrl+C did not end the program";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.kind, ProgramEnd::Kind::Break);
    }
    EXPECT_EQ(backend.waitingKeys(), 0u);
    // What was typed before the break stays on the screen.
    EXPECT_EQ(cells(console.screen(), 1, 1, 3), "ab ");
}

TEST(LineEditor, EveryReadLineStartsEmptyInOverwriteMode) {
    ScriptedBackend backend;
    Console console(backend);
    // Both lines are queued before the first read, so that read must stop at its own Enter. Ins is
    // left on at its end; if the mode lasted, the second line would be "Qxyz" and not "Qyz".
    push(backend, {"abc", kIns});
    push(backend, {kEnter});
    push(backend, {"xyz", kHome, "Q"});
    push(backend, {kEnter});
    EXPECT_EQ(console.readLine(), "abc");
    EXPECT_EQ(console.readLine(), "Qyz");
}

TEST(KeyPoll, ShowsTheFrameAndReturnsTheWaitingKeyWithoutWaiting) {
    ScriptedBackend backend;
    Console console(backend);
    console.printText("drawn", LineEnd::No);

    // With no key waiting the poll returns key::none(), but it still has to show the frame, so
    // that a loop that only polls keeps the display up to date.
    EXPECT_EQ(console.pollKey(), key::none());
    EXPECT_EQ(backend.frames, 1);
    EXPECT_EQ(backend.lastFrame.rowText(1).substr(0, 5), "drawn");

    push(backend, {kUp});
    backend.typeKeys("q");
    EXPECT_EQ(console.pollKey(), key::extended(0x48));
    EXPECT_EQ(console.pollKey(), key::ordinary('q'));
    EXPECT_EQ(backend.keyWaits, 0) << "the poll never waits";
}

TEST(KeyPoll, PresentSoundsEachPendingBeepOnce) {
    ScriptedBackend backend;
    Console console(backend);
    // Printing the two bell characters leaves two beeps pending, and they sound when waitKey shows
    // its frame. The later present must find none left, or the count would rise above 2.
    console.printText("\a\a", LineEnd::No);
    backend.typeKeys("k");
    EXPECT_EQ(console.waitKey(), key::ordinary('k'));
    EXPECT_EQ(backend.beeps, 2);
    EXPECT_EQ(backend.keyWaits, 1);
    console.present();
    EXPECT_EQ(backend.beeps, 2);
}

}  // namespace
}  // namespace veldor
