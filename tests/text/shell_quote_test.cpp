#include "text/shell_quote.h"

#include <gtest/gtest.h>

#include <string>

namespace veldor {
namespace {

TEST(ShellQuoted, AWordIsQuotedAsItStandsUnlessATerminalWouldObeyPartOfIt) {
    struct Case {
        std::string word;
        std::string quoted;
    };
    const Case cases[] = {
        {"", "''"},
        {"--users=5", "'--users=5'"},
        {"Caf\u00E9 \u2302", "'Caf\u00E9 \u2302'"},
        // Nothing to escape: a backslash and a quote stand as they are, as the refusal always
        // showed them.
        {"C:\\BBS\\", "'C:\\BBS\\'"},
        {"--foo\nbar", "$'--foo\\nbar'"},
        {"\a\b\t\v\f\r\x1b", "$'\\a\\b\\t\\v\\f\\r\\E'"},
        {std::string("a\0b", 3), "$'a\\x00b'"},
        {"\x7F\x1F", "$'\\x7F\\x1F'"},
        // In the $'...' form a backslash and a quote are escaped, so the shell reads the word back.
        {"it's\\\n", "$'it\\'s\\\\\\n'"},
        // C1 controls: U+0080 and U+009F in UTF-8, and a lone byte of that range.
        {"\u0080x\u009F", "$'\\xC2\\x80x\\xC2\\x9F'"},
        {"\x9B"
         "2J",
         "$'\\x9B2J'"},
        // Bidirectional controls, first and last of both ranges, and a neighbour that stands.
        {"a\u202Ab\u202E\u2066\u2069\u202F",
         "$'a\\xE2\\x80\\xAAb\\xE2\\x80\\xAE\\xE2\\x81\\xA6\\xE2\\x81\\xA9\u202F'"},
        {"\u2065\u202F", "'\u2065\u202F'"},
        // U+00A0 is the first character past the C1 controls.
        {"\u00A0", "'\u00A0'"},
        // Bytes that are no UTF-8 character: a lone continuation, a start cut short.
        {"\xE2\x94", "$'\\xE2\\x94'"},
        {"\xE2\x94\x82\x80", "$'\u2502\\x80'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shellQuoted(c.word), c.quoted) << ::testing::PrintToString(c.word);
    }
}

}  // namespace
}  // namespace veldor
