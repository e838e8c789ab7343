// A text from a file as a message shows it: no control character reaches the terminal.

#include "text/shown_value.h"

#include <gtest/gtest.h>

#include <string>

namespace veldor {
namespace {

TEST(ShownValue, ShowsAValueWithoutLettingAControlCharacterThrough) {
    EXPECT_EQ(shownValue("Caf\u00E9"), "Caf\u00E9");
    EXPECT_EQ(shownValue("\x1b[2J\x7F"), "\u2190[2J\u2302");
    // C1 controls, as UTF-8 and as bare bytes, and a byte that is not UTF-8.
    EXPECT_EQ(shownValue("a\u009Bb\x9B\xFF"), "a\uFFFDb\uFFFD\uFFFD");
    EXPECT_EQ(shownValue(std::string(70, 'x')), std::string(60, 'x') + "...");
    // NUL is not the blank its glyph is; bidirectional controls are no character.
    EXPECT_EQ(shownValue(std::string("1\0"
                                     "2",
                                     3)),
              "1\\02");
    EXPECT_EQ(shownValue("\u202A\u202E\u2066\u2069\u2070"), "\uFFFD\uFFFD\uFFFD\uFFFD\u2070");
}

}  // namespace
}  // namespace veldor
