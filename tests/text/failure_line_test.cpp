#include "text/failure_line.h"

#include <gtest/gtest.h>

#include <string>

#include "system/program_end.h"

namespace veldor {
namespace {

// A file's name comes from line 2 of VELDOR.CFG or from the directory, so it may hold any byte:
// none reaches the terminal as a control, and a name in UTF-8 reads as itself.
TEST(FailureLine, AFileNameReachesTheTerminalWithoutAControl) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"/srv/bbs/data/USERS.SUP", "/srv/bbs/data/USERS.SUP"},
        {"/srv/Caf\u00E9/\u2302/USERS.SUP", "/srv/Caf\u00E9/\u2302/USERS.SUP"},
        // C0 controls and DEL: the screen's glyphs.
        {"a\nb\x1b[2J\x7F", "a\u25D9b\u2190[2J\u2302"},
        // A raw C1 byte (0x9B starts a control sequence on some terminals) and a name in code
        // page 437 (0x81 is u with diaeresis there): their glyphs.
        {"\x9B"
         "2J",
         "\u00A22J"},
        {"M\x81LLER", "M\u00FCLLER"},
        // A C1 control written in UTF-8: no character.
        {"x\u0085y\u009B", "x\uFFFDy\uFFFD"},
        // Bidirectional controls, which would turn the rest of the line around: no character.
        {"USERS\u202E.SUP\u2066\u2069\u202F", "USERS\uFFFD.SUP\uFFFD\uFFFD\u202F"},
        // A character cut off at the end: the glyph of each byte left.
        {"end\xE2\x94", "end\u0393\u00F6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownFileName(c.name), c.shown);
        ProgramEnd end;
        end.file = c.name;
        end.reason = "reason";
        EXPECT_EQ(failureMessage(end), c.shown + ": reason");
    }
}

}  // namespace
}  // namespace veldor
