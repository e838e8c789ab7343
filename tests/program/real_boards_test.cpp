// The built program on boards as they stand on a Linux host beside a running board: files in
// the lower case a DOS emulator gives the files it creates, two copies of the tool passing over
// networks of one user at the same time, and a record another process keeps locked while a
// termination signal arrives.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console/keys.h"
#include "data/byte_order.h"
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

    // The same names as before and the journal beside the configuration file, users.sup
    // holding what the twin's USERS.SUP holds.
    auto namesAfter = treeOf(board.root());
    EXPECT_EQ(namesAfter.erase("VELDOR.JNL"), 1u) << treeListing(namesAfter);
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

// A board under a DOS emulator that passes no region locks on: another program writes the
// shown user's record without taking a lock, as fast as it can, while the operator pages and
// uses C, N and R. Each of its moves reads the field first: a value other than the one it last
// wrote is a change of its lost (a Repair's zeros excepted, which are the Repair's to make).
// Conferences 12 to 19 and the two file-area words are its own; the operator's commands change
// conferences 1 to 8. It reads and writes the fields in the file's byte order, whatever the
// host's.
TEST(RealBoardsInTerminal, AWriterThatTakesNoLocksLosesNoneOfItsChanges) {
    REQUIRE_TMUX();
    BoardPlan plan;
    plan.users = sampleUsers(2);
    for (int c = 1; c <= 20; ++c) {
        const bool onNet = c >= 2 && c <= 6;
        plan.conferences.push_back({.name = "Conference " + std::to_string(c),
                                    .networkFlag = static_cast<std::int16_t>(onNet),
                                    .isPrivate = static_cast<std::int16_t>(c == 4),
                                    .networkName = onNet ? "NetA" : "",
                                    .highMessage = 1000});
    }
    plan.fileAreaCount = 2;
    constexpr std::int32_t kStart = 1'000'000;
    UserSettings first = emptySettings(20, 2);
    for (std::int64_t c = 12; c <= 19; ++c) first.entry(c) = {1, 1, kStart, 7};
    first.fileAreaWords = {100, 200};
    plan.settings = {first, emptySettings(20, 2)};
    BoardDirectory board(plan);
    ProgramPane pane(board.root());
    ASSERT_NE(pane.waitForRowStarting(" Account Number 1 "), 0) << captureText(pane.capture());

    std::atomic<bool> stop{false};
    std::int64_t moves = 0, lost = 0;
    std::vector<std::int32_t> pointers(20, kStart);
    std::vector<std::int16_t> words = {100, 200};
    const int descriptor = ::open(board.dataFile("USERS.SUP").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // One round of moves: every pointer of its own, then both words; each read, compared with
    // what it last wrote, and written one higher.
    const auto round = [&](bool write) {
        for (std::int64_t c = 12; c <= 19; ++c) {
            const off_t at = static_cast<off_t>((c - 1) * 10 + 4);
            std::array<std::uint8_t, 4> field{};
            if (::pread(descriptor, field.data(), 4, at) != 4) ++lost;
            const std::int32_t now = loadInt32(field);
            if (now != pointers[c] && now != 0) ++lost;
            if (!write) continue;
            pointers[c] += 1;
            storeInt32(field, pointers[c]);
            if (::pwrite(descriptor, field.data(), 4, at) == 4) ++moves;
        }
        for (std::size_t f = 0; f < 2; ++f) {
            const off_t at = static_cast<off_t>(20 * 10 + f * 2);
            std::array<std::uint8_t, 2> field{};
            if (::pread(descriptor, field.data(), 2, at) != 2 || loadInt16(field) != words[f]) {
                ++lost;
            }
            if (!write) continue;
            words[f] = static_cast<std::int16_t>(words[f] == 30000 ? 1 : words[f] + 1);
            storeInt16(field, words[f]);
            if (::pwrite(descriptor, field.data(), 2, at) == 2) ++moves;
        }
    };
    std::thread writer([&] {
        while (!stop) round(true);
    });
    for (int r = 0; r < 4; ++r) {
        pane.keys({"Right", "Left", "c"});
        pane.typeLines({"0", "y", "5"});
        pane.keys({"n"});
        pane.typeLines({"2", "n", "3", "y"});
        pane.keys({"Right", "c"});
        pane.typeLines({"7", "n", ""});
        pane.keys({"Left"});
        pane.keys({"r"});
        pane.typeLines({"y"});
        pane.keys({"n"});
        pane.typeLines({"2", "f"});
    }
    pane.keys({"c"});
    pane.typeLines({"0", "y", "5"});
    pane.keys({"q"});
    const bool ended = pane.waitForExit(60s);
    stop = true;
    writer.join();
    ASSERT_TRUE(ended) << captureText(pane.capture());
    EXPECT_EQ(pane.status(), "0\n");
    round(false);  // what the program's last writes left
    ::close(descriptor);
    EXPECT_EQ(lost, 0) << "changes lost of " << moves << " moves";
    EXPECT_GT(moves, 0);
    // The operator's commands did their work: the last Conference command stands.
    EXPECT_EQ(board.settingsOf(1).entry(1), (ConferenceEntry{1, 0, 5, 0}));
}

}  // namespace
}  // namespace veldor::testing
