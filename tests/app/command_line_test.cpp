/*
 * Tests the command-line parser on argument lists alone, then the help and version texts. Each
 * table row is parsed afresh, and the variant that comes back must hold the expected side: a
 * CommandLine with its two flags, or a UsageError whose whole message is compared.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veldor {
namespace {

// The list holds the arguments alone, with no program name in front: its first element is already
// judged as an option or a stray argument.
std::variant<CommandLine, UsageError> parse(const std::vector<std::string_view>& arguments) {
    return parseCommandLine(arguments);
}

TEST(CommandLine, AcceptsHelpAndVersionInEveryForm) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool help;
        bool version;
    };
    // Short options may share one dash, so -hV sets both flags. A lone -- is accepted and sets
    // nothing.
    const Case cases[] = {
        {{}, false, false},           {{"--"}, false, false},
        {{"--help"}, true, false},    {{"-h"}, true, false},
        {{"--version"}, false, true}, {{"-V"}, false, true},
        {{"-hV"}, true, true},        {{"--version", "--help"}, true, true},
        {{"-h", "--"}, true, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (auto argument : c.arguments) shown.append(" ").append(argument);
        SCOPED_TRACE("arguments:" + shown);
        const auto parsed = parse(c.arguments);
        // The message is evaluated only on failure, when the variant does hold a UsageError, so
        // its std::get cannot throw.
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed))
            << std::get<UsageError>(parsed).message;
        EXPECT_EQ(std::get<CommandLine>(parsed).showHelp, c.help);
        EXPECT_EQ(std::get<CommandLine>(parsed).showVersion, c.version);
    }
}

TEST(CommandLine, RefusesEveryOtherArgumentNamingIt) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string message;
    };
    const std::string see = " (see 'veldor --help')";
    // A cluster is read letter by letter: -help takes h, then stops at e and names '-e'. An
    // unknown long option is named without its =value. After --, even --help is a plain argument.
    const Case cases[] = {
        {{"--bogus"}, "veldor: unknown option '--bogus'" + see},
        {{"--bogus=1"}, "veldor: unknown option '--bogus'" + see},
        {{"-x"}, "veldor: unknown option '-x'" + see},
        {{"-hx"}, "veldor: unknown option '-x'" + see},
        {{"--HELP"}, "veldor: unknown option '--HELP'" + see},
        {{"--hel"}, "veldor: unknown option '--hel'" + see},  // no abbreviations
        {{"-help"}, "veldor: unknown option '-e'" + see},
        {{"--help=yes"}, "veldor: option '--help' takes no value" + see},
        {{"VELDOR.CFG"}, "veldor: unexpected argument 'VELDOR.CFG'" + see},
        {{"-"}, "veldor: unexpected argument '-'" + see},
        {{""}, "veldor: unexpected argument ''" + see},
        {{"--", "--help"}, "veldor: unexpected argument '--help'" + see},
        // The first argument that is not understood is the one named, even after a good one.
        {{"--help", "extra", "--bogus"}, "veldor: unexpected argument 'extra'" + see},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto parsed = parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
        EXPECT_EQ(std::get<UsageError>(parsed).message, c.message);
    }
}

TEST(CommandLine, HelpNamesTheConfigurationTheKeysAndTheManualAndVersionTheProjectVersion) {
    const std::string usage = usageText();
    for (const char* part : {"Usage: veldor", "VELDOR.CFG", "current directory", "USERS.SUP",
                             "--help", "--version", "man veldor", "Q "}) {
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
    // Calling back() on an empty string is undefined, so this check has to end the test first.
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(usage.back(), '\n');
    // Every line fits an 80-column terminal.
    std::size_t start = 0;
    // For "ab\ncd\n" start goes 0, 3, 6 and the walk ends at the size. The newline is not counted
    // in the width.
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
        start = end + 1;
    }
    EXPECT_EQ(versionText(), std::string("veldor ") + VELDOR_PROJECT_VERSION + "\n");
}

}  // namespace
}  // namespace veldor
