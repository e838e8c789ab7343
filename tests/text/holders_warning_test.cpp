#include "text/holders_warning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldor {
namespace {

const std::string kAdvice =
    " open: a caller online may write back over a change to their own record";
const std::string kWhatToDo = "; edit users who are not online, with --users, or stop the board";

// The line on standard error: each holder named with its pid up to three, the rest counted, the
// words for dosbox only where one holds the file, and no name's byte reaches the terminal as a
// control.
TEST(HoldersWarning, TheLineOnStandardErrorNamesTheHoldersAndSaysWhatToDo) {
    struct Case {
        std::vector<FileHolder> holders;
        std::string line;
    };
    const Case cases[] = {
        {{{4242, "dosbox"}},
         "dosbox (pid 4242) has data/USERS.SUP" + kAdvice + " (dosbox passes no record locks)" +
             kWhatToDo},
        {{{7, "sleep"}, {4242, "dosbox-x"}},
         "sleep (pid 7) and dosbox-x (pid 4242) have data/USERS.SUP" + kAdvice +
             " (dosbox passes no record locks)" + kWhatToDo},
        {{{1, "a"}, {2, "b"}, {3, "c"}},
         "a (pid 1), b (pid 2) and c (pid 3) have data/USERS.SUP" + kAdvice + kWhatToDo},
        {{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}},
         "a (pid 1), b (pid 2), c (pid 3) and 1 other have data/USERS.SUP" + kAdvice + kWhatToDo},
        {{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}},
         "a (pid 1), b (pid 2), c (pid 3) and 2 others have data/USERS.SUP" + kAdvice + kWhatToDo},
        // A name is any bytes its program chose: controls come out as the screen's glyphs.
        {{{9, "x\n\x1b[2J"}}, "x\u25D9\u2190[2J (pid 9) has data/USERS.SUP" + kAdvice + kWhatToDo},
        // A bidirectional control would turn the rest of the line around: no character.
        {{{9, "a\u202Eb"}}, "a\uFFFDb (pid 9) has data/USERS.SUP" + kAdvice + kWhatToDo},
        {{{9, ""}}, "a process (pid 9) has data/USERS.SUP" + kAdvice + kWhatToDo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(holdersWarning(c.holders, "data/USERS.SUP"), c.line);
    }
    EXPECT_EQ(holdersWarning(std::vector<FileHolder>{{1, "a"}}, "da\nta/USERS.SUP"),
              "a (pid 1) has da\u25D9ta/USERS.SUP" + kAdvice + kWhatToDo);
}

// The screen's line fits its width: the first holder by its name alone and the rest counted,
// then that name cut short.
TEST(HoldersWarning, TheScreensLineFitsItsWidth) {
    const std::string meaning = " USERS.SUP open: a caller online may undo your change";
    struct Case {
        std::vector<FileHolder> holders;
        std::string line;
    };
    const Case cases[] = {
        {{{4242, "dosbox"}}, " dosbox (pid 4242) has" + meaning},
        {{{4, "a"}, {5, "b"}}, " a and 1 other have" + meaning},
        {{{4241, "dosbox"}, {4242, "dosbox"}, {4243, "dosbox"}},
         " dosbox and 2 others have" + meaning},
        // The longest name the kernel keeps, with the largest pid.
        {{{4194304, "abcdefghijklmno"}}, " abcdefghijklmno has" + meaning},
        {{{4194304, "abcdefghijklmno"}, {4194303, "b"}}, " abcdefgh and 1 other have" + meaning},
        // A name in UTF-8 as the glyph that spells it (e acute is 0x82); a control byte stays a
        // byte, to be shown as its glyph.
        {{{5, "caf\u00E9"}}, " caf\x82 (pid 5) has" + meaning},
        {{{5, "a\nb"}}, " a\nb (pid 5) has" + meaning},
        // A character without a glyph (a bidirectional control): its bytes, each its own glyph.
        {{{5, "a\u202Eb"}},
         " a\xE2\x80\xAE"
         "b (pid 5) has" +
             meaning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = holdersScreenLine(c.holders);
        EXPECT_EQ(line, c.line);
        EXPECT_LE(line.size(), 79u);
    }
    EXPECT_EQ(holdersScreenLine(std::vector<FileHolder>{{4242, "dosbox"}}, 40).size(), 40u);
}

}  // namespace
}  // namespace veldor
