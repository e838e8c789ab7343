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
}

}  // namespace
}  // namespace veldor
