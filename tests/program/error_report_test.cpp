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
ChildRun runIn(const std::string& directory) {
    return runToEnd({.directory = directory}, std::chrono::seconds(10));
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
    };
    TempDir dir;
    const std::string missing = dir.path() + "/nowhere/";
    const std::string noSuchFile = ": No such file or directory\n";
    const Case cases[] = {
        {"no VELDOR.CFG", "", "File not found", "veldor: VELDOR.CFG" + noSuchFile},
        {"one line", "Board\r\n", "Input past end of file",
         "veldor: VELDOR.CFG: Input past end of file\n"},
        {"one line without a line end", "Board", "Input past end of file",
         "veldor: VELDOR.CFG: Input past end of file\n"},
        {"a missing data directory", "Board\r\n" + missing + "\r\n", "Path not found",
         "veldor: " + missing + "FAREA.DAT" + noSuchFile},
        {"line feeds alone end the lines", "Board\n" + missing + "\n", "Path not found",
         "veldor: " + missing + "FAREA.DAT" + noSuchFile},
        // The names run together with the directory's: dir.path() + "FAREA.DAT" beside it.
        {"a data directory without its trailing slash", "Board\r\n" + dir.path() + "\r\n",
         "File not found", "veldor: " + dir.path() + "FAREA.DAT" + noSuchFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir run;
        if (!c.config.empty()) writeWholeFile(run.path() + "/VELDOR.CFG", c.config);
        const ChildRun result = runIn(run.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(std::regex_match(result.output, reportOf(c.message)))
            << "output: " << ::testing::PrintToString(result.output);
        EXPECT_EQ(result.errors, c.errors);
    }
    EXPECT_FALSE(std::filesystem::exists(missing)) << "nothing is created in a missing directory";
    for (const char* name : {"FAREA.DAT", "USERS.DAT", "MCONF.DAT", "USERS.SUP"}) {
        EXPECT_FALSE(std::filesystem::exists(dir.path() + name)) << dir.path() + name;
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
    // The line end after the key, then the line on standard error under the report.
    EXPECT_EQ(ProgramPane::rowOf(after, 5), "veldor: VELDOR.CFG: No such file or directory")
        << captureText(after);
    EXPECT_EQ(after.cursorRow, 6);
    EXPECT_EQ(after.cursorColumn, 1);
}

}  // namespace
}  // namespace veldor::testing
