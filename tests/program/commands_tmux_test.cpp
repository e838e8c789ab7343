// The operator's commands in the built program in a real terminal: a conference dialog that
// writes, a network pass over many conferences with its progress line, and a search by name in
// another letter case. Each is checked cell by cell against the same keys run in-process on a
// copy of the board, and in the bytes of USERS.SUP.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/keys.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

using namespace std::chrono_literals;

// The keys of typed lines, each line closed by Enter.
std::vector<Key> lineKeys(const std::vector<std::string>& lines) {
    std::vector<Key> keys;
    for (const auto& line : lines) {
        for (char byte : line) keys.push_back(key::ordinary(byte));
        keys.push_back(key::ordinary(key::kEnter));
    }
    return keys;
}

void append(std::vector<Key>& keys, const std::vector<Key>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
}

std::vector<std::string> program() {
    return {VELDOR_BINARY};
}

// Whether some row of the capture reads `text` followed by blanks only.
bool showsRow(const TerminalCapture& capture, const std::string& text) {
    for (int row = 1; row <= static_cast<int>(capture.rows.size()); ++row) {
        if (TmuxPane::rowOf(capture, row) == text) return true;
    }
    return false;
}

BoardPlan smallBoard() {
    BoardPlan board;
    board.users = sampleUsers(3);
    board.conferences = sampleConferences(3);
    board.fileAreaCount = 1;
    UserSettings first = emptySettings(3, 1);
    first.entry(2) = {0, 0, 10, -7};
    first.fileAreaWords = {-2};
    UserSettings third = emptySettings(3, 1);
    third.entry(1) = {1, 1, 99, 5};
    third.fileAreaWords = {31};
    board.settings = {first, emptySettings(3, 1), third};
    return board;
}

TEST(CommandsInTerminal, ConferenceDialogShowsItsLinesAndWritesTheEntry) {
    REQUIRE_TMUX();
    const BoardPlan plan = smallBoard();
    BoardDirectory board(plan);
    BoardDirectory twin(plan);  // the in-process runs write here
    const auto before = board.settingsBytes();
    TmuxPane terminal(board.root(), program());
    const Screen first = inProcessScreen(twin.root());
    ASSERT_EQ(screenDifferences(terminal.waitForScreen(first), first), "");

    // Up to the access question of the private conference: nothing is written yet.
    std::vector<Key> keys = {key::ordinary('c')};
    append(keys, lineKeys({"1", "y", "250"}));
    terminal.keys({"c"});
    terminal.typeLines({"1", "y", "250"});
    const Screen asking = inProcessScreen(twin.root(), keys);
    TerminalCapture shown = terminal.waitForScreen(asking);
    ASSERT_EQ(screenDifferences(shown, asking), "") << captureText(shown);
    EXPECT_EQ(board.settingsBytes(), before);

    append(keys, lineKeys({"yes"}));
    terminal.typeLines({"yes"});
    const Screen redrawn = inProcessScreen(twin.root(), keys);
    shown = terminal.waitForScreen(redrawn);
    EXPECT_EQ(screenDifferences(shown, redrawn), "") << captureText(shown);
    EXPECT_EQ(board.settingsBytes(), withEntry(before, board.layout(), 1, 2, {1, 1, 250, -7}));
    EXPECT_EQ(board.settingsBytes(), twin.settingsBytes());
}

TEST(CommandsInTerminal, SearchFindsANameInAnotherLetterCase) {
    REQUIRE_TMUX();
    const BoardPlan plan = smallBoard();
    BoardDirectory board(plan);
    BoardDirectory twin(plan);
    const auto before = board.settingsBytes();
    TmuxPane terminal(board.root(), program());
    const Screen first = inProcessScreen(twin.root());
    ASSERT_EQ(screenDifferences(terminal.waitForScreen(first), first), "");

    std::vector<Key> keys = {key::ordinary('s')};
    append(keys, lineKeys({"cY yOUNG"}));
    terminal.keys({"s"});
    terminal.typeLines({"cY yOUNG"});
    const Screen found = inProcessScreen(twin.root(), keys);
    TerminalCapture shown = terminal.waitForScreen(found);
    ASSERT_EQ(screenDifferences(shown, found), "") << captureText(shown);
    EXPECT_EQ(board.settingsBytes(), before);

    // Repairing now resets user 3's record and no other: the search selected it in both files.
    append(keys, {key::ordinary('r')});
    append(keys, lineKeys({"y"}));
    terminal.keys({"r"});
    terminal.typeLines({"y"});
    const Screen repaired = inProcessScreen(twin.root(), keys);
    shown = terminal.waitForScreen(repaired);
    EXPECT_EQ(screenDifferences(shown, repaired), "") << captureText(shown);
    auto expected = withEntry(before, board.layout(), 3, 1, {});
    EXPECT_EQ(board.settingsBytes(), expected);
    EXPECT_EQ(twin.settingsBytes(), expected);
}

// 3,000 conferences, all but the first on one network, each settings record 30,000 bytes: the
// pass lasts long enough for the terminal to be seen showing its progress line.
BoardPlan bigNetworkBoard() {
    BoardPlan board;
    board.users = sampleUsers(1);
    board.conferences.push_back({.name = "Main Board", .highMessage = 10});
    for (int c = 2; c <= 3000; ++c) {
        board.conferences.push_back({.name = "Echo " + std::to_string(c),
                                     .networkFlag = 1,
                                     .isPrivate = static_cast<std::int16_t>(c % 3 == 0),
                                     .networkName = c % 100 == 0 ? "OtherNet" : "BigNet",
                                     .highMessage = c});
    }
    UserSettings settings = emptySettings(3000, 0);
    for (auto& entry : settings.entries) entry = {0, 1, -1, 4};
    board.settings = {settings};
    return board;
}

TEST(CommandsInTerminal, NetworkPassShowsItsProgressAndChangesEveryConferenceOfTheNetwork) {
    REQUIRE_TMUX();
    const BoardPlan plan = bigNetworkBoard();
    BoardDirectory board(plan);
    const auto before = board.settingsBytes();
    TmuxPane terminal(board.root(), program());
    const Screen first = inProcessScreen(board.root());
    ASSERT_EQ(screenDifferences(terminal.waitForScreen(first), first), "");

    // The list: 1 Local, 2 BigNet, 3 OtherNet. The question names the user.
    terminal.keys({"n"});
    terminal.typeLines({"2"});
    const std::string question = " Turn BigNet O<N> or OF<F> for Ann Smith ([ENTER] to abort)?";
    TerminalCapture shown = terminal.waitFor(
        [&](const TerminalCapture& capture) { return showsRow(capture, question); });
    EXPECT_TRUE(showsRow(shown, question)) << captureText(shown);
    for (const char* entry : {"  1 - Local", "  2 - BigNet", "  3 - OtherNet",
                              " Network Number ([ENTER] to abort)? 2"}) {
        EXPECT_TRUE(showsRow(shown, entry)) << entry << "\n" << captureText(shown);
    }

    terminal.typeLines({"n", "5", "y"});
    // Held still once its first entry is in the file, the pass leaves its progress line on the
    // terminal however slowly the terminal follows.
    const ConferenceEntry firstPassed{1, 0, 2, 4};
    ASSERT_TRUE(waitUntil([&] { return board.entryOf(1, 2) == firstPassed; }, 20s))
        << "the pass was not seen running";
    ASSERT_TRUE(terminal.sendSignal(SIGSTOP));
    // Row 23 while the pass runs: "Turning on " in white, the conference name in yellow.
    const std::string progress = " Turning on Echo ";
    const auto progressShown = [&](const TerminalCapture& capture) {
        std::string row;
        for (int c = 1; c <= static_cast<int>(progress.size()); ++c) {
            row += capture.cell(23, c).glyph;
        }
        return row == progress;
    };
    shown = terminal.waitFor(progressShown);
    ASSERT_TRUE(progressShown(shown)) << "no progress line was seen\n" << captureText(shown);
    EXPECT_EQ(shown.cell(23, 2).foreground, 97);
    EXPECT_EQ(shown.cell(23, 13).foreground, 93);
    ASSERT_TRUE(terminal.sendSignal(SIGCONT));

    // The pass ends on the account screen, reloaded from the file.
    std::vector<Key> keys = {key::ordinary('n')};
    append(keys, lineKeys({"2", "n", "5", "y"}));
    BoardDirectory twin(plan);
    const Screen redrawn = inProcessScreen(twin.root(), keys);
    shown = terminal.waitForScreen(redrawn);
    EXPECT_EQ(screenDifferences(shown, redrawn), "") << captureText(shown);

    auto expected = before;
    for (std::int64_t c = 2; c <= 3000; ++c) {
        if (c % 100 == 0) continue;
        const std::int16_t access = c % 3 == 0 ? 1 : 0;
        expected = withEntry(expected, board.layout(), 1, c,
                             {1, access, static_cast<std::int32_t>(c > 5 ? c - 5 : c), 4});
    }
    EXPECT_TRUE(board.settingsBytes() == expected) << "USERS.SUP differs after the pass";
    EXPECT_TRUE(twin.settingsBytes() == expected) << "the in-process pass differs";
}

}  // namespace
}  // namespace veldor::testing
