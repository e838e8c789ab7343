// Names from the board's files that hold terminal sequences and control bytes, drawn by the built
// program in a real terminal: a window-title change, a screen clear, cursor moves, colour
// changes, 8-bit C1 controls, BEL, NUL, CR, LF and high bytes in user names, last-call dates,
// conference names and network names. The pane must show, cell for cell and with the cursor,
// what the screen model shows for the same keys, and the pane title must stay as it was: no
// byte of a name reaches the terminal as a control.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "program/program_pane.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

std::string bytesFrom(int first, int last) {
    std::string text;
    for (int byte = first; byte <= last; ++byte) text += static_cast<char>(byte);
    return text;
}

BoardPlan hostileBoard() {
    BoardPlan board;
    board.users = {
        // OSC 2 (window title) ended by BEL, a screen clear, cursor home, 8-bit CSI and OSC.
        {"\x1b]2;pwned\x07\x1b[2J\x1b[HAnn\x9b\x9d\xff", "\x1b[H\x1b]0;x\x07"},
        // CR and LF inside the name act as line ends on the screen.
        {"Bob\rJones\n\x07X\x1b[5;5H", "\x1b[31m01-02"},
        // A NUL ends the name: the sequence behind it is never shown.
        {std::string("Cy\0\x1b[2J\x1b]2;hidden\x07", 18), "05-06-93"},
    };
    board.conferences = {
        {.name = "\x1b[2J\x1b[H\x1b]2;title\x07\x90\x84\x85\x8d\xe9",
         .networkFlag = 1,
         .networkName = "\x1b]2;net\x07\x9b"},
        {.name = "Line\rBreak\nHere\t!",
         .networkFlag = 1,
         .networkName = "\x1b[31mRED\x1b[0m",
         .highMessage = 77},
        {.name = bytesFrom(0xE0, 0xF8),
         .networkFlag = 1,
         .networkName = bytesFrom(0xC0, 0xC9),
         .highMessage = -5},
        {.name = "\x1b[6n\x1b[c\x1bP+q\x1b\\ asks",
         .isPrivate = 1,
         .networkName = "\x1b[?1049h",
         .highMessage = 9},
    };
    for (int c = 5; c <= 13; ++c) {
        board.conferences.push_back({.name = "Echo " + std::to_string(c),
                                     .networkFlag = 1,
                                     .networkName = "\x1b]2;net\x07\x9b"});
    }
    // Page 2: every control byte from 1 to 25, form feed and home included.
    board.conferences.push_back({.name = bytesFrom(1, 25), .highMessage = 14});
    board.fileAreaCount = 1;
    return board;
}

TEST(HostileDataInTerminal, NamesWithSequencesAndControlBytesShowAsTheModelHasThem) {
    REQUIRE_TMUX();
    BoardDirectory board(hostileBoard());
    BoardDirectory twin(hostileBoard());  // the in-process runs read this copy
    ProgramPane pane(board.root());
    ASSERT_TRUE(waitUntil([&] { return pane.display("#{pane_title}") == kPaneTitle; }))
        << "the pane title is not the one set before the program started: "
        << pane.display("#{pane_title}");

    const Key enter = key::ordinary(key::kEnter);
    struct Step {
        const char* name;
        std::vector<std::string> tmuxKeys;  // tmux key names, or text typed as it stands
        std::vector<Key> pollKeys;          // the same keys as the key poll gives them
    };
    const Step steps[] = {
        {"the first screen", {}, {}},
        {"page 2", {"Right"}, {key::extended(key::kRight)}},
        {"user 2 (CR and LF in the name)",
         {"Left", "Down"},
         {key::extended(key::kLeft), key::extended(key::kDown)}},
        {"user 3 (a NUL in the name)", {"Down"}, {key::extended(key::kDown)}},
        {"user 1 again", {"Down"}, {key::extended(key::kDown)}},
        {"the network list", {"n"}, {key::ordinary('n')}},
        {"the on/off question for network 1", {"1", "Enter"}, {key::ordinary('1'), enter}},
        {"abandoned", {"Enter"}, {enter}},
        {"the conference dialog",
         {"c", "0", "Enter"},
         {key::ordinary('c'), key::ordinary('0'), enter}},
        {"the pointer question", {"Enter"}, {enter}},
        {"abandoned above the highest message",
         {"9", "9", "Enter"},
         {key::ordinary('9'), key::ordinary('9'), enter}},
        // Device status, device attributes and a terminfo query: a terminal that got them would
        // answer with bytes on the program's input.
        {"the dialog of conference 3",
         {"c", "3", "Enter"},
         {key::ordinary('c'), key::ordinary('3'), enter}},
        {"its pointer question", {"Enter"}, {enter}},
        {"abandoned again", {"9", "9", "Enter"}, {key::ordinary('9'), key::ordinary('9'), enter}},
    };
    std::vector<Key> keys;
    const auto before = board.settingsBytes();
    for (const Step& step : steps) {
        if (!step.tmuxKeys.empty()) pane.keys(step.tmuxKeys);
        keys.insert(keys.end(), step.pollKeys.begin(), step.pollKeys.end());
        const Screen expected = inProcessScreen(twin.root(), keys);
        const TerminalCapture shown = pane.waitForScreen(expected);
        EXPECT_EQ(screenDifferences(shown, expected), "") << step.name << "\n"
                                                          << captureText(shown);
        EXPECT_EQ(pane.display("#{pane_title}"), kPaneTitle) << step.name;
        EXPECT_FALSE(pane.exited()) << step.name;
    }
    EXPECT_EQ(board.settingsBytes(), before);
    pane.keys({"q"});
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.status(), "0\n");
    EXPECT_EQ(pane.modeAfter(), pane.modeBefore());
}

}  // namespace
}  // namespace veldor::testing
