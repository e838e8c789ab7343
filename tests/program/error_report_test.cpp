// The built program ending at start-up. Run as a pipe would run it (standard input at its end,
// standard output and standard error pipes), the run-time error report comes out as plain text
// with CR LF line ends, nothing waits for a key, one line on standard error names the file and
// the reason, and the exit status is 1. Run in a terminal, the report stands on the screen and
// the program waits for one key; the line on standard error follows once the terminal is
// restored.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "program/program_child.h"
#include "program/program_pane.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

// Runs the program in `directory` and collects what it writes, for at most ten seconds.
ChildRun runIn(const std::string& directory, const std::vector<std::string>& arguments = {}) {
    return runToEnd({.directory = directory, .arguments = arguments}, std::chrono::seconds(10));
}

const std::string kNoLineTwo =
    "VELDOR.CFG has no line 2: line 1 is any text, line 2 the board's data directory with its "
    "trailing '/'";

// The advice with "@" replaced by the directory, as the system names it.
std::string inDirectory(std::string advice, const std::string& directory) {
    const std::size_t at = advice.find('@');
    if (at != std::string::npos) {
        advice.replace(at, 1, std::filesystem::canonical(directory).string());
    }
    return advice;
}

// CR LF, the message, the module and an address of eight uppercase hexadecimal digits, CR LF.
std::regex reportOf(const std::string& message) {
    return std::regex("\r\n" + message +
                      " in module VELDOR20 at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
}

TEST(ProgramReport, EachFailureAtStartUpIsReportedAsPlainTextNamedOnStandardErrorAndExitsOne) {
    struct Case {
        const char* title;
        std::string config;  // VELDOR.CFG, or none when empty
        const char* message;
        std::string errors;
        std::string advice;  // the line after it, "" for none; "@" stands for the directory
        std::vector<std::string> arguments = {};
    };
    TempDir dir;
    const std::string missing = dir.path() + "/nowhere/";
    const std::string noSuchFile = ": No such file or directory\n";
    const Case cases[] = {
        {"no VELDOR.CFG", "", "File not found", "veldor: VELDOR.CFG" + noSuchFile,
         "VELDOR.CFG is read from the current directory (@): start veldor in the board's "
         "directory, or name the file with --config FILE"},
        // A file named by --config is read where it is named: no advice about the directory.
        {"a missing file named by --config",
         "",
         "File not found",
         "veldor: missing.cfg" + noSuchFile,
         "",
         {"--config", "missing.cfg"}},
        {"one line", "Board\r\n", "Input past end of file",
         "veldor: VELDOR.CFG: Input past end of file\n", kNoLineTwo},
        {"one line without a line end", "Board", "Input past end of file",
         "veldor: VELDOR.CFG: Input past end of file\n", kNoLineTwo},
        {"no line at all", "\x1A", "Input past end of file",
         "veldor: VELDOR.CFG: Input past end of file\n", kNoLineTwo},
        // A data directory that is not there is named, not the first file looked for in it.
        {"a missing data directory", "Board\r\n" + missing + "\r\n", "Path not found",
         "veldor: " + missing + noSuchFile,
         "line 2 of VELDOR.CFG, '" + missing +
             "', names a directory that is not there: give the board's data directory, with its "
             "trailing '/'"},
        {"line feeds alone end the lines", "Board\n" + missing + "board/\n", "Path not found",
         "veldor: " + missing + "board/" + noSuchFile,
         "line 2 of VELDOR.CFG, '" + missing +
             "board/', names a directory that is not there: give the board's data directory, "
             "with its trailing '/'"},
        // Line 2 as the board names its directory under DOS: the Linux directory is wanted.
        {"a DOS data directory", "Board\r\nC:\\BBS\\DATA\\\r\n", "File not found",
         "veldor: C:\\BBS\\DATA\\FAREA.DAT" + noSuchFile,
         "line 2 of VELDOR.CFG, 'C:\\BBS\\DATA\\', is a DOS path: give the board's data "
         "directory as Linux names it, in the directory the DOS emulator mounts as drive C: (for "
         "example '/srv/dos/BBS/DATA/' when it mounts '/srv/dos'), with its trailing '/'"},
        {"a DOS data directory without its drive", "Board\r\nBBS\\DATA\\\r\n", "File not found",
         "veldor: BBS\\DATA\\FAREA.DAT" + noSuchFile,
         "line 2 of VELDOR.CFG, 'BBS\\DATA\\', is a DOS path: give the board's data directory "
         "as Linux names it, in the directory the DOS emulator mounts, with its trailing '/'"},
        // The names run together with the directory's: dir.path() + "FAREA.DAT" beside it. The
        // directory holds no board, so the slash is not what is missing.
        {"a data directory without its trailing slash", "Board\r\n" + dir.path() + "\r\n",
         "File not found", "veldor: " + dir.path() + "FAREA.DAT" + noSuchFile, ""},
        {"a relative data directory", "Board\r\nboard/\r\n", "Path not found",
         "veldor: board/" + noSuchFile,
         "line 2 of VELDOR.CFG, 'board/', is relative: it was taken from the current directory "
         "(@); an absolute data directory finds the board from anywhere"},
        {"an empty data directory", "Board\r\n\r\n", "File not found",
         "veldor: FAREA.DAT" + noSuchFile,
         "line 2 of VELDOR.CFG is empty, which names the current directory (@): give the "
         "board's data directory there, with its trailing '/'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir run;
        if (!c.config.empty()) writeWholeFile(run.path() + "/VELDOR.CFG", c.config);
        const ChildRun result = runIn(run.path(), c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(std::regex_match(result.output, reportOf(c.message)))
            << "output: " << ::testing::PrintToString(result.output);
        std::string errors = c.errors;
        if (!c.advice.empty()) errors += "veldor: " + inDirectory(c.advice, run.path()) + "\n";
        EXPECT_EQ(result.errors, errors);
    }
    EXPECT_FALSE(std::filesystem::exists(missing)) << "nothing is created in a missing directory";
    for (const char* name : {"FAREA.DAT", "USERS.DAT", "MCONF.DAT", "USERS.SUP"}) {
        EXPECT_FALSE(std::filesystem::exists(dir.path() + name)) << dir.path() + name;
    }
}

// Where the board's files are under the name with the slash, the line after the failure says
// the slash is missing; with --config, in a mode for scripts as on the screen.
TEST(ProgramReport, ADataDirectoryWithoutItsSlashIsNamedWhereTheBoardIsUnderTheSlashedName) {
    BoardPlan plan;
    plan.users = sampleUsers(1);
    plan.conferences = {{.name = "Main Board", .highMessage = 100}};
    plan.fileAreaCount = 1;
    plan.writeSettingsFile = false;
    BoardDirectory board(plan);
    const std::string data = board.root() + "/board";
    writeWholeFile(board.root() + "/VELDOR.CFG", "Board\r\n" + data + "\r\n");
    const auto before = treeOf(board.root());
    const std::string expected = "veldor: " + data + "FAREA.DAT: No such file or directory\n" +
                                 "veldor: line 2 of " + board.root() + "/VELDOR.CFG, '" + data +
                                 "', lacks its trailing '/': the board's files are in '" + data +
                                 "/'\n";
    TempDir elsewhere;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--config", board.root() + "/VELDOR.CFG"},
          std::vector<std::string>{"--networks", "--config", board.root() + "/VELDOR.CFG"}}) {
        SCOPED_TRACE(arguments.front());
        const ChildRun run = runToEnd({.directory = elsewhere.path(), .arguments = arguments},
                                      std::chrono::seconds(10));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, expected);
    }
    EXPECT_EQ(treeOf(board.root()), before) << treeListing(treeOf(board.root()));
}

// One file missing from a directory that holds the board's others: the advice says so, and
// nothing of where a relative directory was looked for, as it was found.
TEST(ProgramReport, AFileMissingBesideTheBoardsOthersIsSaidToBeMissingThere) {
    BoardPlan plan;
    plan.users = sampleUsers(1);
    plan.conferences = {{.name = "Main Board", .highMessage = 100}};
    plan.fileAreaCount = 1;
    struct Case {
        const char* missing;
        const char* others;
    };
    for (const Case& c : {Case{"MCONF.DAT", "FAREA.DAT and USERS.DAT"},
                          Case{"FAREA.DAT", "USERS.DAT and MCONF.DAT"}}) {
        for (const bool absolute : {true, false}) {
            SCOPED_TRACE(std::string(c.missing) + (absolute ? ", absolute" : ", relative"));
            BoardDirectory board(plan);
            std::filesystem::remove(board.dataFile(c.missing));
            const std::string data = absolute ? board.dataPath() : "board/";
            writeWholeFile(board.root() + "/VELDOR.CFG", "Board\r\n" + data + "\r\n");
            const ChildRun run = runIn(board.root(), {"--networks"});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.errors, "veldor: " + data + c.missing +
                                      ": No such file or directory\nveldor: the data directory '" +
                                      data + "' holds " + c.others + " but no " + c.missing + "\n");
        }
    }
}

TEST(ProgramReport, TheAddressNamesTheFailingStepTheSameWayInEveryRun) {
    TempDir first, second;
    const ChildRun a = runIn(first.path());
    const ChildRun b = runIn(second.path());
    ASSERT_TRUE(std::regex_match(a.output, reportOf("File not found")));
    EXPECT_EQ(a.output, b.output);
}

// The pane's shell notes the terminal mode before and after the program and its exit status,
// then stays so that the pane can still be read.
TEST(ProgramReportInTerminal, TheReportStandsOnTheScreenUntilAKeyIsPressed) {
    REQUIRE_TMUX();
    TempDir run;
    ProgramPane pane(run.path());
    const std::regex report(
        "File not found in module VELDOR20 at address [0-9A-F]{4}:[0-9A-F]{4} *");
    const std::string prompt = "Hit any key to return to system";
    // The cursor is read apart from the cells: the capture is taken once both show the prompt.
    const TerminalCapture shown = pane.waitFor([&](const TerminalCapture& capture) {
        return ProgramPane::rowOf(capture, 4).starts_with(prompt) && capture.cursorRow == 4;
    });
    // The cleared screen, a line end, the report and its line end, a line end, the prompt.
    EXPECT_EQ(ProgramPane::rowOf(shown, 1), "") << captureText(shown);
    EXPECT_TRUE(std::regex_match(ProgramPane::rowOf(shown, 2), report)) << captureText(shown);
    EXPECT_EQ(ProgramPane::rowOf(shown, 3), "");
    EXPECT_EQ(ProgramPane::rowOf(shown, 4), prompt);
    EXPECT_EQ(shown.cursorRow, 4);
    EXPECT_EQ(shown.cursorColumn, static_cast<int>(prompt.size()) + 1);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_FALSE(pane.exited()) << "the program did not wait for a key";
    pane.keys({"x"});
    ASSERT_TRUE(pane.waitForExit(std::chrono::seconds(10)))
        << "the program did not end after a key";
    EXPECT_EQ(pane.status(), "1\n");
    EXPECT_EQ(pane.modeAfter(), pane.modeBefore());
    const TerminalCapture after = pane.capture();
    EXPECT_TRUE(std::regex_match(ProgramPane::rowOf(after, 2), report)) << captureText(after);
    EXPECT_EQ(ProgramPane::rowOf(after, 4), prompt);
    // The line end after the key, then the line on standard error under the report, and the
    // advice after it, which the terminal wraps at the 80th column.
    EXPECT_EQ(ProgramPane::rowOf(after, 5), "veldor: VELDOR.CFG: No such file or directory")
        << captureText(after);
    const std::string advice =
        "veldor: " + inDirectory(
                         "VELDOR.CFG is read from the current directory (@): start veldor "
                         "in the board's directory, or name the file with --config FILE",
                         run.path());
    EXPECT_EQ(ProgramPane::rowOf(after, 6), advice.substr(0, 80)) << captureText(after);
    EXPECT_EQ(after.cursorRow, 6 + static_cast<int>((advice.size() + 79) / 80));
    EXPECT_EQ(after.cursorColumn, 1);
}

}  // namespace
}  // namespace veldor::testing
