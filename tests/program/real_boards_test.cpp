// The built program on boards as they stand on a Linux host beside a running board: files in
// the lower case a DOS emulator gives the files it creates, two copies of the tool passing over
// networks of one user at the same time, and a record another process keeps locked while a
// termination signal arrives.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console/keys.h"
#include "program/program_child.h"
#include "program/program_pane.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"
#include "testing/lock_holder.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The keys of the Conference command on conference 0: queued, pointer 42.
const std::vector<std::string> kConferenceLines = {"0", "y", "42"};

BoardPlan smallBoard() {
    BoardPlan board;
    board.users = sampleUsers(2);
    board.conferences = sampleConferences(2);
    board.fileAreaCount = 1;
    UserSettings first = emptySettings(2, 1);
    first.entry(2) = {1, 1, 10, -7};
    first.fileAreaWords = {-2};
    board.settings = {first};
    return board;
}

std::vector<Key> keysOf(char letter, const std::vector<std::string>& lines) {
    std::vector<Key> keys = {key::ordinary(letter)};
    for (const auto& line : lines) {
        for (char byte : line) keys.push_back(key::ordinary(byte));
        keys.push_back(key::ordinary(key::kEnter));
    }
    return keys;
}

TEST(RealBoardsInTerminal, ABoardInLowerCaseShowsAndWritesAsItsUpperCaseTwin) {
    REQUIRE_TMUX();
    const BoardPlan plan = smallBoard();
    BoardDirectory board(plan);
    BoardDirectory twin(plan);
    fs::rename(board.root() + "/VELDOR.CFG", board.root() + "/veldor.cfg");
    for (const char* name : {"USERS.DAT", "MCONF.DAT", "FAREA.DAT", "USERS.SUP"}) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::rename(board.dataFile(name), board.dataFile(lower));
    }
    const auto namesBefore = treeOf(board.root());

    ProgramPane pane(board.root());
    const Screen first = inProcessScreen(twin.root());
    EXPECT_EQ(screenDifferences(pane.waitForScreen(first), first), "");
    pane.keys({"c"});
    pane.typeLines(kConferenceLines);
    const Screen changed = inProcessScreen(twin.root(), keysOf('c', kConferenceLines));
    EXPECT_EQ(screenDifferences(pane.waitForScreen(changed), changed), "");
    pane.keys({"q"});
    ASSERT_TRUE(pane.waitForExit());

    // The same names as before, users.sup holding what the twin's USERS.SUP holds.
    const auto namesAfter = treeOf(board.root());
    ASSERT_EQ(namesAfter.size(), namesBefore.size()) << treeListing(namesAfter);
    for (const auto& [name, bytes] : namesBefore) {
        EXPECT_TRUE(namesAfter.count(name)) << name << " is gone\n" << treeListing(namesAfter);
    }
    EXPECT_EQ(namesAfter.at("board/users.sup"), twin.settingsBytes());
}

constexpr std::int64_t kPerNetwork = 1500;

TEST(RealBoards, TwoRunsPassingOverTwoNetworksOfOneUserAtOnceLoseNoEntry) {
    const BoardPlan plan = twoNetworkBoard(1, kPerNetwork, 3);
    BoardDirectory board(plan);
    const auto before = board.settingsOf(1);
    // NetA on with offset 5, NetB on with offset 7; then Q.
    const auto pass = [](const char* network, const char* offset) {
        return std::string("n") + network + "\r" + "n\r" + offset + "\r" + "n\r" + "q";
    };
    ChildProgram first({.directory = board.root(), .keys = pass("2", "5")});
    ChildProgram second({.directory = board.root(), .keys = pass("3", "7")});
    ASSERT_TRUE(first.waitForEnd(120s));
    ASSERT_TRUE(second.waitForEnd(120s));
    EXPECT_EQ(first.exitStatus(), 0) << first.errors();
    EXPECT_EQ(second.exitStatus(), 0) << second.errors();

    const UserSettings after = board.settingsOf(1);
    EXPECT_EQ(after.entry(1), before.entry(1)) << "the local conference";
    EXPECT_EQ(after.fileAreaWords, before.fileAreaWords);
    const auto lost = entriesMissed(before, after, kPerNetwork, 5, 7);
    EXPECT_EQ(lost[0], 0) << "entries of NetA lost";
    EXPECT_EQ(lost[1], 0) << "entries of NetB lost";
}

TEST(RealBoardsInTerminal, ATerminationSignalEndsTheWaitForALockedRecordWritingNothing) {
    REQUIRE_TMUX();
    BoardDirectory board(smallBoard());
    const auto before = board.settingsBytes();
    ProgramPane pane(board.root());
    ASSERT_NE(pane.waitForRowStarting(" Account Number 1 "), 0) << captureText(pane.capture());

    // Another program holds user 1's record from now on.
    const std::int64_t length = board.layout().recordLength();
    LockHolder holder(board.dataFile("USERS.SUP"), 0, length, LockHolder::Mode::Exclusive);
    ASSERT_TRUE(holder.holding());
    pane.keys({"c"});
    pane.typeLines(kConferenceLines);
    ASSERT_NE(pane.waitForRowStarting(" New Last Message Read Pointer: 42"), 0)
        << captureText(pane.capture());
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(pane.exited()) << "the program did not wait for the record";
    ASSERT_TRUE(pane.sendSignal(SIGTERM));
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.status(), "0\n");
    EXPECT_EQ(pane.modeAfter(), pane.modeBefore());
    EXPECT_EQ(pane.waitForRowStarting("Permission denied", 0ms), 0)
        << "the signal did not end the wait\n"
        << captureText(pane.capture());
    EXPECT_EQ(board.settingsBytes(), before);
}

}  // namespace
}  // namespace veldor::testing
