// The built program's arguments: --help and --version print to standard output and exit 0, any
// other argument is refused on standard error with exit status 2, and in each case nothing of the
// board is opened and the terminal is not touched.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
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
        {{"--help", "--bogus"}, kUsageErrorStatus, "", kRefusal},
        {{"USERS.SUP"},
         kUsageErrorStatus,
         "",
         "veldor: unexpected argument 'USERS.SUP' (see 'veldor --help')\n"},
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

TEST(ProgramArguments, ARefusedArgumentLeavesABoardAndItsFilesUntouched) {
    BoardSpec plan;
    plan.users = {{"Ann Smith", "01-02-93"}};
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

// The program on a pseudo-terminal of its own: every byte it sends to the terminal is read back,
// and the terminal's mode is compared before and after. A run that set up the terminal would
// send at least the attribute reset with which it leaves.
struct TerminalRun {
    int status = -1;
    std::string bytes;
    bool modeKept = false;
};

TerminalRun runOnTerminal(const std::vector<std::string>& arguments) {
    TerminalRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
    const std::string slaveName = ::ptsname(master);
    const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios before{};
    if (slave < 0 || ::tcgetattr(slave, &before) != 0) return run;
    std::vector<char*> argv = {const_cast<char*>(VELDOR_BINARY)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int terminal = ::open(slaveName.c_str(), O_RDWR);
        if (terminal < 0) ::_exit(126);
        for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            ::dup2(terminal, descriptor);
        }
        ::execv(VELDOR_BINARY, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The parent still holds the terminal open, so what the child wrote waits in the master.
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 200) <= 0) break;
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        run.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    termios after{};
    run.modeKept =
        ::tcgetattr(slave, &after) == 0 && std::memcmp(&before, &after, sizeof before) == 0;
    ::close(slave);
    ::close(master);
    return run;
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
        const TerminalRun run = runOnTerminal(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.bytes, c.bytes);
        EXPECT_TRUE(run.modeKept);
    }
}

}  // namespace
}  // namespace veldor::testing
