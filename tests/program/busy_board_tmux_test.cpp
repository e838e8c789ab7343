// The built program's screen in a real terminal beside a board it cannot always have its way
// with: a user whose record another program keeps locked is shown all the same, with a notice,
// and read again once it is free; a USERS.SUP it may not write is shown read-only, and C, R
// and N say so and go back to the screen.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "program/program_child.h"
#include "program/program_pane.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"
#include "testing/lock_holder.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Three users over two conferences; every user has a record, user 2's pointer of conference
// index 1 at 7.
BoardPlan threeUsers() {
    BoardPlan board;
    board.users = sampleUsers(3);
    board.conferences = sampleConferences(2);
    board.fileAreaCount = 1;
    UserSettings settings = emptySettings(2, 1);
    settings.entry(1) = {1, 0, 7, 0};
    board.settings = {settings, settings, settings};
    return board;
}

// Sets user `user`'s pointer of conference index 1 past any lock, as a program that takes none.
void setPointer(const BoardDirectory& board, std::int64_t user, std::int32_t pointer) {
    const auto bytes = encodeEntry({1, 0, pointer, 0});
    const int descriptor = ::open(board.dataFile("USERS.SUP").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), board.layout().recordOffset(user)),
              static_cast<ssize_t>(bytes.size()));
    ::close(descriptor);
}

constexpr char kInUse[] = " This user's record is in use by another program: it will be read again";

TEST(BusyBoardInTerminal, MovingOntoALockedUserShowsItWithTheNoticeAndReadsItAgainOnceFree) {
    REQUIRE_TMUX();
    const BoardDirectory board(threeUsers());
    const std::int64_t length = board.layout().recordLength();
    auto holder = std::make_unique<LockHolder>(board.dataFile("USERS.SUP"), length, length,
                                               LockHolder::Mode::Exclusive);
    ASSERT_TRUE(holder->holding());
    setPointer(board, 2, 4321);
    ProgramPane pane(board.root());
    ASSERT_NE(pane.waitForRowStarting(" Account Number 1 "), 0) << captureText(pane.capture());

    pane.keys({"Down"});
    // Past the five-second wait the user is shown, read without the lock, with the notice.
    ASSERT_NE(pane.waitForRowStarting(" Account Number 2 ", 15s), 0)
        << captureText(pane.capture());
    TerminalCapture shown = pane.capture();
    EXPECT_EQ(ProgramPane::rowOf(shown, 2), kInUse) << captureText(shown);
    EXPECT_EQ(ProgramPane::rowOf(shown, 7).substr(0, 6), " 0000 ");
    EXPECT_NE(ProgramPane::rowOf(shown, 7).find(" 4321"), std::string::npos)
        << captureText(shown);
    EXPECT_FALSE(pane.exited());

    // Let go: the next key shows the record as the file holds it then, without the notice.
    holder.reset();
    setPointer(board, 2, 8765);
    pane.keys({"Right", "Left"});
    shown = pane.waitFor(
        [](const TerminalCapture& capture) {
            return ProgramPane::rowOf(capture, 7).find(" 8765") != std::string::npos;
        },
        5s);
    EXPECT_NE(ProgramPane::rowOf(shown, 7).find(" 8765"), std::string::npos)
        << captureText(shown);
    EXPECT_EQ(ProgramPane::rowOf(shown, 2), "") << captureText(shown);
    pane.keys({"q"});
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.status(), "0\n");
}

// SIGHUP (the terminal closed) while the Network command switches a network: the signal waits
// for the user's last conference of that network, every one of them is switched, the others
// are as they were, and the run then ends. The pass is held at its first conference by a lock
// another program keeps on the record, so that the signal comes while it runs.
TEST(BusyBoardInTerminal, SighupDuringTheNetworkCommandSwitchesEveryConferenceOfTheNetwork) {
    REQUIRE_TMUX();
    constexpr std::int64_t kConferences = 40;
    BoardPlan plan;
    plan.users = sampleUsers(2);
    for (std::int64_t c = 1; c <= kConferences; ++c) {
        const bool onNet = c % 2 == 0;
        plan.conferences.push_back({.name = "Echo " + std::to_string(c),
                                    .networkFlag = static_cast<std::int16_t>(onNet ? 1 : 0),
                                    .networkName = onNet ? "FidoNet" : "",
                                    .highMessage = 500});
    }
    plan.fileAreaCount = 1;
    UserSettings settings = emptySettings(kConferences, 1);
    for (std::int64_t c = 1; c <= kConferences; ++c) {
        settings.entry(c) = {1, 1, static_cast<std::int32_t>(100 + c), 9};
    }
    plan.settings = {settings, settings};
    const BoardDirectory board(plan);
    const auto before = board.settingsBytes();
    ProgramPane pane(board.root(), VELDOR_BINARY, launchWithDefaultSignals());
    ASSERT_NE(pane.waitForRowStarting(" Account Number 1 "), 0) << captureText(pane.capture());

    const std::int64_t length = board.layout().recordLength();
    auto holder = std::make_unique<LockHolder>(board.dataFile("USERS.SUP"), 0, length,
                                               LockHolder::Mode::Exclusive);
    ASSERT_TRUE(holder->holding());
    pane.keys({"n"});
    pane.typeLines({"2", "f"});
    ASSERT_NE(pane.waitForRowStarting(" Turning off Echo 2"), 0) << captureText(pane.capture());
    ASSERT_TRUE(pane.sendSignal(SIGHUP));
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(pane.exited()) << "the signal ended the pass at its first conference";
    holder.reset();
    ASSERT_TRUE(pane.waitForExit()) << captureText(pane.capture());
    EXPECT_EQ(pane.status(), "0\n");
    EXPECT_EQ(pane.modeAfter(), pane.modeBefore());

    const UserSettings after = board.settingsOf(1);
    for (std::int64_t c = 1; c <= kConferences; ++c) {
        const ConferenceEntry expected = c % 2 == 0
                                             ? ConferenceEntry{0, 0, settings.entry(c).lastRead, 9}
                                             : settings.entry(c);
        EXPECT_EQ(after.entry(c), expected) << "conference index " << c;
    }
    const auto now = board.settingsBytes();
    EXPECT_TRUE(std::equal(before.begin() + length, before.end(), now.begin() + length))
        << "user 2's record changed";
}

TEST(BusyBoardInTerminal, OnAReadOnlySettingsFileCRAndNSaySoAndGoBackToTheScreen) {
    REQUIRE_TMUX();
    const bool root = ::geteuid() == 0;
    if (root && !canRun({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"})) {
        GTEST_SKIP() << "setpriv cannot run a program as uid 65534 here";
    }
    const BoardDirectory board(threeUsers());
    for (const std::string& path : {board.root(), board.dataPath()}) ::chmod(path.c_str(), 0755);
    for (const char* name : {"USERS.DAT", "MCONF.DAT", "FAREA.DAT"}) {
        ::chmod(board.dataFile(name).c_str(), 0644);
    }
    ::chmod((board.root() + "/VELDOR.CFG").c_str(), 0644);
    ::chmod(board.dataFile("USERS.SUP").c_str(), 0444);
    const auto before = board.settingsBytes();
    ProgramPane pane(board.root(), root ? reachableProgram() : VELDOR_BINARY,
                     root ? "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$1\""
                          : "exec \"$1\"");
    const std::string notice =
        " USERS.SUP may not be written (Permission denied): the board is shown read-only";
    ASSERT_EQ(pane.waitForRowStarting(notice), 24) << captureText(pane.capture());
    const std::string refusal =
        " USERS.SUP may not be written (Permission denied). Press a key to go on.";
    for (const char* command : {"c", "r", "n"}) {
        SCOPED_TRACE(command);
        pane.keys({command});
        ASSERT_EQ(pane.waitForRowStarting(refusal), 24) << captureText(pane.capture());
        const TerminalCapture asked = pane.capture();
        for (int row = 1; row <= kScreenRows; ++row) {
            EXPECT_EQ(ProgramPane::rowOf(asked, row).find('?'), std::string::npos)
                << "a question before the refusal\n"
                << captureText(asked);
        }
        pane.keys({"x"});
        const TerminalCapture back = pane.waitFor(
            [&](const TerminalCapture& capture) {
                return ProgramPane::rowOf(capture, 24) == notice &&
                       ProgramPane::rowOf(capture, 1).rfind(" Halvetor", 0) == 0;
            },
            5s);
        EXPECT_EQ(ProgramPane::rowOf(back, 24), notice) << captureText(back);
        EXPECT_EQ(ProgramPane::rowOf(back, 3).rfind(" Account Number 1 ", 0), 0u)
            << captureText(back);
    }
    pane.keys({"q"});
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.status(), "0\n");
    EXPECT_EQ(board.settingsBytes(), before);
}

}  // namespace
}  // namespace veldor::testing
