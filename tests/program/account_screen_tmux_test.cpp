// The built program in a real terminal: the account screen as tmux shows it, cell by cell with
// its colours, against the screen the same start-up and command loop draw in-process; paging
// with the arrow keys; Q leaving the screen and the terminal mode as they were; an 80x24
// terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/keys.h"
#include "program/program_pane.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

UserSettings settingsOf(std::int64_t conferences, std::int64_t fileAreas,
                        const std::vector<std::pair<std::int64_t, ConferenceEntry>>& entries) {
    UserSettings settings = emptySettings(conferences, fileAreas);
    for (const auto& [index, entry] : entries) settings.entry(index) = entry;
    return settings;
}

// A first page that shows what a terminal can get wrong: code page 437 letters in the name,
// NUL bytes in the last-call field, control bytes in a description, cut descriptions and
// network names, a network name of NUL with a nonzero flag, a negative High and a Last of
// eight digits; and a second page behind it.
BoardPlan detailedBoard() {
    BoardPlan board;
    board.users = {{"Ren\x82"
                    "e \x9A"
                    "berg-L\x94we",
                    "07-04"},
                   {"Tobias Krall", "11-30-25"},
                   {"Ada Quist", "02-14-26"}};
    board.conferences = {
        {"Main Board", 0, 0, "", 1234},
        {"Programming Languages and Tools", 1, 0, "InterLinkNet", 16777217},
        {"Sysops Only", 1, 1, "", -1},
        {"Alarm\x07 and \x1B[2J clear", 0, 0, "", 2000000000},
        {"Box \xC9\xCD\xBB \xB0\xB1\xB2 \x01\x02\x7F", 1, 2, "AmberNet", 0},
    };
    for (int c = 6; c <= 14; ++c) {
        board.conferences.push_back({"Echo " + std::to_string(c), 1, 0, "AmberNet", c * 1000});
    }
    board.fileAreaCount = 3;
    const auto conferences = static_cast<std::int64_t>(board.conferences.size());
    board.settings = {settingsOf(
        conferences, 3,
        {{1, {1, 0, 1200, 0}}, {2, {1, 0, 12345678, -1}}, {3, {0, 1, -1, 0}}, {5, {7, -3, 0, 0}}})};
    return board;
}

BoardPlan fortyConferenceBoard() {
    BoardPlan board;
    board.users = {{"Edith Lindqvist", "12-20-26"}, {"Felix Novak", "01-02-26"}};
    const char* const networks[] = {"", "AmberNet", "HarborLink", "NorthStarRelay"};
    for (int c = 1; c <= 40; ++c) {
        const int network = c % 4;
        board.conferences.push_back(
            {"Conference number " + std::to_string(c - 1), static_cast<std::int16_t>(network != 0),
             static_cast<std::int16_t>(c % 7 == 0), networks[network], c * 7919});
    }
    board.fileAreaCount = 2;
    UserSettings settings = emptySettings(40, 2);
    for (int c = 1; c <= 40; c += 3) settings.entry(c) = {1, 0, c * 7000, 0};
    board.settings = {settings};
    return board;
}

std::vector<std::string> program() {
    return {VELDOR_BINARY};
}

TEST(AccountScreenInTerminal, FirstScreenShowsEveryCellAndColourOfTheModel) {
    REQUIRE_TMUX();
    BoardDirectory board(detailedBoard());
    const Screen expected = inProcessScreen(board.root());
    TmuxPane terminal(board.root(), program());
    const TerminalCapture shown = terminal.waitForScreen(expected);
    EXPECT_EQ(screenDifferences(shown, expected), "") << captureText(shown);
}

TEST(AccountScreenInTerminal, ArrowKeysPageThroughFortyConferencesBothWays) {
    REQUIRE_TMUX();
    BoardDirectory board(fortyConferenceBoard());
    TmuxPane terminal(board.root(), program());
    // Right: 14-26, 27-39, 40-40, back to 1-13; Left from there: 40-40, then 27-39.
    const std::vector<std::pair<std::string, Key>> steps = {
        {"Right", key::extended(key::kRight)}, {"Right", key::extended(key::kRight)},
        {"Right", key::extended(key::kRight)}, {"Right", key::extended(key::kRight)},
        {"Left", key::extended(key::kLeft)},   {"Left", key::extended(key::kLeft)},
    };
    const Screen first = inProcessScreen(board.root());
    ASSERT_EQ(screenDifferences(terminal.waitForScreen(first), first), "");
    std::vector<Key> keysSoFar;
    for (std::size_t step = 0; step < steps.size(); ++step) {
        keysSoFar.push_back(steps[step].second);
        const Screen expected = inProcessScreen(board.root(), keysSoFar);
        terminal.keys({steps[step].first});
        const TerminalCapture shown = terminal.waitForScreen(expected);
        ASSERT_EQ(screenDifferences(shown, expected), "")
            << "after key " << step + 1 << " (" << steps[step].first << ")\n"
            << captureText(shown);
    }
}

// The pane's shell notes the terminal mode before and after the program and its exit status,
// then stays so that the pane can still be read.
TEST(AccountScreenInTerminal, QuitLeavesTheScreenWithTheCursorOnRow24AndTheModeRestored) {
    REQUIRE_TMUX();
    BoardDirectory board(detailedBoard());
    const Screen expected = inProcessScreen(board.root());
    ProgramPane pane(board.root());
    ASSERT_EQ(screenDifferences(pane.waitForScreen(expected), expected), "");

    pane.keys({"q"});
    ASSERT_TRUE(pane.waitForExit(std::chrono::seconds(10))) << "the program did not end after q";
    EXPECT_EQ(pane.status(), "0\n");
    EXPECT_EQ(pane.modeAfter(), pane.modeBefore());
    const TerminalCapture shown = pane.capture();
    EXPECT_EQ(screenDifferences(shown, expected, kScreenRows, CompareCursor::No), "")
        << captureText(shown);
    EXPECT_EQ(shown.cursorRow, 24);
    EXPECT_EQ(shown.cursorColumn, 1);
}

TEST(AccountScreenInTerminal, EightyByTwentyFourTerminalShowsTheWholeAccountScreen) {
    REQUIRE_TMUX();
    BoardDirectory board(detailedBoard());
    const Screen expected = inProcessScreen(board.root());
    TmuxPane terminal(board.root(), program(), kScreenColumns, kTextWindowRows);
    const TerminalCapture shown = terminal.waitForScreen(expected, kTextWindowRows);
    EXPECT_EQ(screenDifferences(shown, expected, kTextWindowRows), "") << captureText(shown);
}

}  // namespace
}  // namespace veldor::testing
