// The built program's arguments: --help and --version print to standard output and exit 0, any
// other argument is refused on standard error with exit status 2, and in each case nothing of the
// board is opened and the terminal is not touched.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "core/key_bindings.h"
#include "program/program_child.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

// Runs the program with `arguments` in `directory`, standard input at its end (an empty pipe,
// closed at once) and standard output and standard error pipes.
ChildRun runWith(const std::string& directory, const std::vector<std::string>& arguments) {
    return runToEnd({.directory = directory, .arguments = arguments});
}

const std::string kRefusal = "veldor: unknown option '--bogus' (see 'veldor --help')\n";

TEST(ProgramArguments, HelpAndVersionPrintAndExitZeroAndOtherArgumentsExitTwo) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
        std::string errors;
    };
    const std::string version = versionText();
    const Case cases[] = {
        {{"--help"}, 0, usageText(), ""},
        {{"-h"}, 0, usageText(), ""},
        {{"--version"}, 0, version, ""},
        {{"-V"}, 0, version, ""},
        {{"--bogus"}, kUsageErrorStatus, "", kRefusal},
        // The first of --help, --version and a refused argument decides.
        {{"--help", "--bogus"}, 0, usageText(), ""},
        {{"--bogus", "--help"}, kUsageErrorStatus, "", kRefusal},
        {{"--vers", "--help"}, 0, version, ""},
        {{"USERS.SUP"},
         kUsageErrorStatus,
         "",
         "veldor: unexpected argument 'USERS.SUP' (see 'veldor --help')\n"},
        // A line end, an escape or a C1 control in a refused argument is shown as an escape a
        // shell takes back: the refusal stays one line and sends the terminal nothing it obeys.
        {{"--foo\nbar"},
         kUsageErrorStatus,
         "",
         "veldor: unknown option $'--foo\\nbar' (see 'veldor --help')\n"},
        {{"--users=\x1b[2J\r5"},
         kUsageErrorStatus,
         "",
         "veldor: invalid user range $'\\E[2J\\r5' (see 'veldor --help')\n"},
        {{"x\u009Fy\x9B"},
         kUsageErrorStatus,
         "",
         "veldor: unexpected argument $'x\\xC2\\x9Fy\\x9B' (see 'veldor --help')\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        // Run in an empty directory: a run that went on to start-up would report VELDOR.CFG
        // missing on standard output. The directory stays empty.
        TempDir directory;
        const ChildRun run = runWith(directory.path(), c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }
}

// The help's list of the screen's keys is the account screen's: a line for every key the menu
// shows, the arrows by name, and no key the screen does not bind.
TEST(ProgramArguments, TheHelpListsEveryKeyOfTheAccountScreen) {
    const std::string usage = usageText();
    const std::string intro = "on the terminal. Keys:\n";
    const std::size_t from = usage.find(intro);
    ASSERT_NE(from, std::string::npos);
    std::vector<std::string> listed;  // the key's name at the start of each line of the list
    for (std::size_t at = from + intro.size(); usage.compare(at, 2, "  ") == 0;) {
        const std::size_t end = usage.find('\n', at);
        listed.push_back(usage.substr(at + 2, usage.find("  ", at + 2) - at - 2));
        at = end + 1;
    }
    std::vector<std::string> bound;
    for (std::size_t i = 0; i < accountMenu().size(); ++i) {
        const char glyph = accountMenu()[i].glyph;
        // The arrows in pairs, as the help names them: Right, Left and Down, Up.
        if (glyph == 26) bound.push_back("Right, Left");
        if (glyph == 25) bound.push_back("Down, Up");
        if (glyph >= 'A' && glyph <= 'Z') bound.push_back(std::string(1, glyph));
    }
    EXPECT_EQ(listed, bound);
}

TEST(ProgramArguments, ARefusedArgumentLeavesABoardAndItsFilesUntouched) {
    BoardPlan plan;
    plan.users = sampleUsers(1);
    plan.conferences = {{.name = "Main Board", .highMessage = 100}};
    plan.fileAreaCount = 1;
    plan.writeSettingsFile = false;  // a run would create USERS.SUP
    BoardDirectory board(plan);
    const auto before = treeOf(board.root());
    const ChildRun run = runWith(board.root(), {"--bogus"});
    EXPECT_EQ(run.status, kUsageErrorStatus);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(treeOf(board.root()), before) << treeListing(treeOf(board.root()));
}

TEST(ProgramArguments, AtATerminalOnlyTheTextIsSentAndTheModeIsLeftAsItWas) {
    // The terminal turns each line feed into CR LF on output.
    auto onTerminal = [](std::string text) {
        std::string shown;
        for (char c : text) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return shown;
    };
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string bytes;
    };
    const Case cases[] = {
        {{"--bogus"}, kUsageErrorStatus, onTerminal(kRefusal)},
        {{"--help"}, 0, onTerminal(usageText())},
        {{"-V"}, 0, onTerminal(versionText())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        // On a terminal of its own: every byte it sends to the terminal is read back, and the
        // terminal's mode is compared before and after. A run that set up the terminal would
        // send at least the attribute reset with which it leaves.
        ChildProgram run({.arguments = c.arguments, .onTerminal = true});
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_EQ(run.exitStatus(), c.status);
        EXPECT_EQ(run.output(), c.bytes);
        EXPECT_TRUE(run.terminalModeKept());
    }
}

}  // namespace
}  // namespace veldor::testing
