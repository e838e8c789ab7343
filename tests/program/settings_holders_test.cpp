// Beside a program that holds USERS.SUP open and may write a caller's record back over a change:
// the modes that write name it before they write (the screen's C on a line of its own, --network
// and --apply on standard error) and go on; the reports and dry runs say nothing; nothing is
// named when no other program holds the file. A change the screen wrote that another program
// puts back within a second is said on the message line until the next key, and the field shows
// the file's value.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "program/program_child.h"
#include "program/program_pane.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"
#include "testing/file_holder.h"

namespace veldor::testing {
namespace {

using namespace std::chrono_literals;

// Two users over the four conferences of two networks; user 1 has NetA General (index 2) at
// pointer 10, unqueued.
BoardPlan holdersBoard() {
    BoardPlan board;
    board.users = numberedUsers(2);
    board.conferences = twoNetworkConferences();
    board.fileAreaCount = 1;
    UserSettings first = emptySettings(4, 1);
    first.entry(2) = {0, 0, 10, 0};
    board.settings = {first, emptySettings(4, 1)};
    return board;
}

ChildRun runIn(const BoardDirectory& board, const std::vector<std::string>& arguments) {
    return runToEnd({.directory = board.root(), .arguments = arguments});
}

// What a mode showed the sysop: standard error of a mode for scripts, the screen's text once C
// asks its first question.
using Mode = std::function<std::string(const BoardDirectory&)>;

Mode script(std::vector<std::string> arguments) {
    return [arguments](const BoardDirectory& board) {
        const ChildRun run = runIn(board, arguments);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.status, 0) << run.errors;
        return run.errors;
    };
}

// --apply of the board's own report, with the arguments after it.
Mode applyOwnReport(std::vector<std::string> more) {
    return [more](const BoardDirectory& board) {
        const ChildRun report = runIn(board, {"--report"});
        EXPECT_EQ(report.status, 0) << report.errors;
        const std::string text = board.root() + "/settings.txt";
        writeWholeFile(text, report.output);
        std::vector<std::string> arguments{"--apply", text};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return script(arguments)(board);
    };
}

std::string screenAtConferenceQuestion(const BoardDirectory& board) {
    ProgramPane pane(board.root());
    EXPECT_NE(pane.waitForRowStarting(" Account Number"), 0) << captureText(pane.capture());
    pane.keys({"c"});
    const int row = pane.waitForRowStarting(" Conference Number ([ENTER] to abort)?");
    const TerminalCapture shown = pane.capture();
    if (row < 2) {
        ADD_FAILURE() << "no question\n" << captureText(shown);
        return "";
    }
    pane.keys({"Enter", "q"});
    EXPECT_TRUE(pane.waitForExit());
    // The row above the question, and the question's own.
    return TmuxPane::rowOf(shown, row - 1) + "\n" + TmuxPane::rowOf(shown, row) + "\n";
}

TEST(SettingsHolders, TheModesThatWriteNameAProgramHoldingUsersSupOpenAndTheOthersDoNot) {
    REQUIRE_TMUX();
    struct Case {
        const char* what;
        Mode run;
        bool names;
    };
    const Case cases[] = {
        {"--network", script({"--network", "NetA", "--on"}), true},
        {"--apply", applyOwnReport({}), true},
        {"the screen's C", screenAtConferenceQuestion, true},
        {"--network --dry-run", script({"--network", "NetA", "--on", "--dry-run"}), false},
        {"--apply --dry-run", applyOwnReport({"--dry-run"}), false},
        {"--report", script({"--report"}), false},
        {"--networks", script({"--networks"}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BoardDirectory board(holdersBoard());
        // veldor's own opens of the file are no holder.
        const std::string alone = c.run(board);
        EXPECT_EQ(alone.find("USERS.SUP open"), std::string::npos) << alone;

        FileHolderProcess holder(board.dataFile("USERS.SUP"), "holder");
        ASSERT_TRUE(holder.holding());
        const std::string pid = std::to_string(holder.pid());
        const std::string shown = c.run(board);
        const std::string script = "veldor: holder (pid " + pid + ") has " +
                                   board.dataFile("USERS.SUP") +
                                   " open: a caller online may write back over a change to their "
                                   "own record; edit users who are not online, with --users, or "
                                   "stop the board\n";
        const std::string screen = " holder (pid " + pid +
                                   ") has USERS.SUP open: a caller online may undo your change\n"
                                   " Conference Number ([ENTER] to abort)?\n";
        if (!c.names) {
            EXPECT_EQ(shown.find("USERS.SUP open"), std::string::npos) << shown;
        } else if (std::string(c.what).starts_with("--")) {
            EXPECT_EQ(shown, script);
        } else {
            EXPECT_EQ(shown, screen);
        }
    }
}

// Rewrites conference `conferenceIndex`'s entry of user 1 as `entry`, without a lock, as a
// program that passes no record locks writes back the record it read before.
void writeBack(const BoardDirectory& board, std::int64_t conferenceIndex,
               const ConferenceEntry& entry) {
    std::vector<std::uint8_t> bytes(kConferenceEntryLength);
    storeEntry(bytes, entry);
    const int descriptor = ::open(board.dataFile("USERS.SUP").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const auto offset = board.layout().recordOffset(1) +
                        (conferenceIndex - 1) * static_cast<std::int64_t>(kConferenceEntryLength);
    ASSERT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), offset),
              static_cast<ssize_t>(bytes.size()));
    ::close(descriptor);
}

// The table row of the conference numbered `number` ("0001"), or "".
std::string conferenceRow(const TerminalCapture& capture, const std::string& number) {
    for (int row = 7; row <= 19; ++row) {
        const std::string text = TmuxPane::rowOf(capture, row);
        if (text.starts_with(" " + number + " ")) return text;
    }
    return "";
}

TEST(SettingsHolders, AChangePutBackByAnotherProgramIsSaidOnTheMessageLineUntilTheNextKey) {
    REQUIRE_TMUX();
    const BoardDirectory board(holdersBoard());
    const ConferenceEntry before = board.entryOf(1, 2);
    ProgramPane pane(board.root());
    ASSERT_NE(pane.waitForRowStarting(" Account Number"), 0) << captureText(pane.capture());
    pane.keys({"c"});
    pane.typeLines({"1", "y", "5"});
    const auto written = [](const TerminalCapture& shown) {
        return conferenceRow(shown, "0001").starts_with(" 0001 Yes    NetA General") &&
               conferenceRow(shown, "0001").ends_with(" 5");
    };
    ASSERT_TRUE(written(pane.waitFor(written))) << captureText(pane.capture());
    ASSERT_EQ(board.entryOf(1, 2), (ConferenceEntry{1, 0, 5, 0}));

    // Within a second of the write, as the board writes back a caller's record it held.
    writeBack(board, 2, before);
    const std::string notice = " User 1, conference 1: your change was put back by another program";
    const TerminalCapture shown = pane.waitFor(
        [&](const TerminalCapture& capture) { return TmuxPane::rowOf(capture, 24) == notice; });
    EXPECT_EQ(TmuxPane::rowOf(shown, 24), notice) << captureText(shown);
    // The field shows what the file holds.
    EXPECT_TRUE(conferenceRow(shown, "0001").starts_with(" 0001 No     NetA General"))
        << captureText(shown);
    EXPECT_TRUE(conferenceRow(shown, "0001").ends_with(" 10")) << captureText(shown);

    // A key that is no command: the line goes, and nothing else changes.
    pane.keys({"x"});
    const TerminalCapture after = pane.waitFor(
        [](const TerminalCapture& capture) { return TmuxPane::rowOf(capture, 24).empty(); });
    EXPECT_EQ(TmuxPane::rowOf(after, 24), "") << captureText(after);
    EXPECT_EQ(conferenceRow(after, "0001"), conferenceRow(shown, "0001"));
    pane.keys({"q"});
    EXPECT_TRUE(pane.waitForExit());
}

}  // namespace
}  // namespace veldor::testing
