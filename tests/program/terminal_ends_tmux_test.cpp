// The built program in a real terminal as its size and job control change around it: behind the
// notice of a terminal too small only Q and a new size act; a new size is seen without SIGWINCH
// too; Ctrl+Z stops the program as job control does and fg brings the screen back, on the
// account screen and in a dialog; and every end leaves the cursor on a line of its own below
// what the program drew, where the shell's prompt goes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/keys.h"
#include "program/program_pane.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kNotice[] = "veldor needs a terminal of 80x24 or more";

BoardPlan endsBoard() {
    BoardPlan board;
    board.users = sampleUsers(3);
    board.conferences = sampleConferences(3);
    board.fileAreaCount = 1;
    board.settings = {emptySettings(3, 1)};
    return board;
}

bool noticeShown(const TerminalCapture& shown) {
    return TmuxPane::rowOf(shown, 1) == kNotice;
}

// Keys typed behind the notice answer nothing: once the terminal is big enough again, the
// account screen is back as it was and USERS.SUP is as it was. Q at the notice ends the run
// with the cursor on the line below the notice.
TEST(TerminalEnds, BehindTheNoticeOnlyQAndANewSizeAct) {
    REQUIRE_TMUX();
    BoardDirectory board(endsBoard());
    const Screen first = inProcessScreen(board.root());
    const auto settingsBefore = board.settingsBytes();
    ProgramPane pane(board.root(), VELDOR_BINARY, "exec \"$1\"", {.columns = 60, .rows = 20});
    ASSERT_TRUE(noticeShown(pane.waitFor(noticeShown))) << captureText(pane.capture());

    pane.keys({"r"});
    pane.keys({"y", "Enter"});
    pane.keys({"c"});
    pane.typeLines({"0", "y", "5"});
    pane.keys({"Right", "Down"});
    std::this_thread::sleep_for(300ms);  // time for the keys to be read, if they were
    pane.resize(80, 25);
    EXPECT_EQ(screenDifferences(pane.waitForScreen(first), first), "");
    EXPECT_EQ(board.settingsBytes(), settingsBefore);

    pane.resize(60, 20);
    ASSERT_TRUE(noticeShown(pane.waitFor(noticeShown)));
    pane.keys({"q"});
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.status(), "0\n");
    const TerminalCapture after = pane.capture();
    EXPECT_EQ(after.cursorRow, 2);
    EXPECT_EQ(after.cursorColumn, 1);
}

// Without a controlling terminal (as su -c starts it) the program is never sent SIGWINCH; it
// still sees the terminal shrink and grow.
TEST(TerminalEnds, ANewSizeIsSeenWithoutSigwinch) {
    REQUIRE_TMUX();
    if (!canRun({"setsid", "--version"})) GTEST_SKIP() << "setsid is not installed here";
    BoardDirectory board(endsBoard());
    const Screen first = inProcessScreen(board.root());
    ProgramPane pane(board.root(), VELDOR_BINARY, "exec setsid \"$1\"",
                     {.columns = 60, .rows = 20});
    ASSERT_TRUE(noticeShown(pane.waitFor(noticeShown))) << captureText(pane.capture());
    pane.resize(80, 25);
    EXPECT_EQ(screenDifferences(pane.waitForScreen(first), first), "");
    pane.resize(70, 25);
    EXPECT_TRUE(noticeShown(pane.waitFor(noticeShown))) << captureText(pane.capture());
}

// At the end of input the shell's next words go on the row below the menu, not over the table.
TEST(TerminalEnds, AtTheEndOfInputTheCursorIsLeftBelowTheScreen) {
    REQUIRE_TMUX();
    BoardDirectory board(endsBoard());
    const Screen first = inProcessScreen(board.root());
    ProgramPane pane(board.root(), VELDOR_BINARY, "\"$1\" < /dev/null; printf 'EXIT=%s' $?");
    ASSERT_TRUE(pane.waitForExit());
    const TerminalCapture shown = pane.capture();
    EXPECT_EQ(screenDifferences(shown, first, 23, CompareCursor::No), "") << captureText(shown);
    EXPECT_EQ(TmuxPane::rowOf(shown, 24), "EXIT=0") << captureText(shown);
}

// Ctrl+Z in an interactive shell: the job stops with the terminal as it was before the
// program, and fg repaints the screen, on the account screen and in a dialog, whose keys then
// go on as before.
TEST(TerminalEnds, CtrlZStopsTheProgramAndFgBringsTheScreenBack) {
    REQUIRE_TMUX();
    if (!canRun({"bash", "--version"})) GTEST_SKIP() << "bash is not installed here";
    BoardDirectory board(endsBoard());
    const Screen paged = inProcessScreen(board.root(), {key::extended(key::kRight)});
    TmuxPane shell(board.root(), {"bash", "--norc", "--noprofile", "-i"});
    shell.type("PS1='shell> '");
    shell.keys({"Enter"});
    ASSERT_NE(shell.waitForRowStarting("shell>"), 0) << captureText(shell.capture());
    const std::string shellMode = shell.currentMode();
    shell.type("clear; '" + std::string(VELDOR_BINARY) + "'");
    shell.keys({"Enter"});
    ASSERT_NE(shell.waitForRowStarting(" Halvetor v2.0"), 0) << captureText(shell.capture());
    shell.keys({"Right"});
    ASSERT_EQ(screenDifferences(shell.waitForScreen(paged), paged), "");

    for (const char* place : {"the account screen", "the dialog"}) {
        SCOPED_TRACE(place);
        const Screen before = paged;
        shell.keys({"C-z"});
        ASSERT_NE(shell.waitForRowStarting("[1]+  Stopped"), 0) << captureText(shell.capture());
        EXPECT_EQ(shell.currentMode(), shellMode) << "the terminal as the shell had it";
        shell.type("fg");
        shell.keys({"Enter"});
        // The repaint clears what the shell wrote.
        shell.waitFor([](const TerminalCapture& shown) {
            for (int row = 1; row <= static_cast<int>(shown.rows.size()); ++row) {
                if (TmuxPane::rowOf(shown, row).starts_with("[1]+")) return false;
            }
            return true;
        });
        if (std::string(place) == "the account screen") {
            EXPECT_EQ(screenDifferences(shell.waitForScreen(before), before), "");
            shell.keys({"c"});
            ASSERT_NE(shell.waitForRowStarting(" Conference Number"), 0);
        } else {
            const int row = shell.waitForRowStarting(" Conference Number");
            ASSERT_NE(row, 0) << captureText(shell.capture());
            // The dialog goes on: Enter abandons it and the screen is drawn again.
            shell.keys({"Enter"});
            EXPECT_EQ(screenDifferences(shell.waitForScreen(paged), paged), "");
        }
    }
    shell.keys({"q"});
    ASSERT_NE(shell.waitForRowStarting("shell>"), 0) << captureText(shell.capture());
}

}  // namespace
}  // namespace veldor::testing
