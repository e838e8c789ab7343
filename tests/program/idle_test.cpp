// The program waiting at the account screen blocks: over five seconds of waiting for a key it
// uses no measurable CPU time; and what another program changes in the files it shows appears
// on the screen within a second, with no key pressed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "program/tmux_session.h"
#include "testing/board_builder.h"
#include "testing/lock_holder.h"

namespace veldor::testing {
namespace {

// User plus system CPU time of a process so far, in milliseconds, from /proc/PID/stat.
double cpuMilliseconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold blanks; the fields after it start with the
    // state (field 3), so utime (field 14) and stime (field 15) are the 12th and 13th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string commandName(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

BoardPlan idleBoard() {
    BoardPlan plan;
    plan.users = {{"Hazel Okafor", "03-09-26"}};
    for (int c = 1; c <= 20; ++c) plan.conferences.push_back({"Echo " + std::to_string(c)});
    plan.fileAreaCount = 1;
    return plan;
}

TEST(IdleProgram, WaitingForAKeyUsesLessThanTenMillisecondsOfCpuInFiveSeconds) {
    REQUIRE_TMUX();
    BoardDirectory board(idleBoard());
    const Screen expected = inProcessScreen(board.root());

    TmuxPane terminal(board.root(), {VELDOR_BINARY});
    ASSERT_EQ(screenDifferences(terminal.waitForScreen(expected), expected), "");
    const pid_t pid = terminal.panePid();
    ASSERT_EQ(commandName(pid), "veldor");

    const double before = cpuMilliseconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double after = cpuMilliseconds(pid);
    ASSERT_EQ(commandName(pid), "veldor") << "the program ended while it should wait";
    EXPECT_LT(after - before, 10.0) << "CPU time over 5 s of waiting, in ms";
}

// The board, as it runs, moves user 1's pointer in conference index 3 and raises the highest
// message of conference index 5, each a write of its own under its own lock.
TEST(IdleProgram, AChangeAnotherProgramMakesAppearsWithinASecond) {
    REQUIRE_TMUX();
    BoardPlan plan = idleBoard();
    plan.settings = {emptySettings(20, 1)};
    BoardDirectory board(plan);
    const Screen before = inProcessScreen(board.root());
    TmuxPane terminal(board.root(), {VELDOR_BINARY});
    ASSERT_EQ(screenDifferences(terminal.waitForScreen(before), before), "");

    const SettingsLayout& layout = board.layout();
    const auto entry = encodeEntry({1, 1, 4321, 0});
    const std::int64_t at = layout.recordOffset(1) + 2 * kConferenceEntryLength;
    ConferencePlan raised = plan.conferences[4];
    raised.highMessage = 98765;
    const HostRecord record = encodeConferenceRecord(raised);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(writeAsAnotherProgram(board.dataFile("USERS.SUP"), at, kConferenceEntryLength,
                                      {{at, {entry.begin(), entry.end()}}}));
    ASSERT_TRUE(writeAsAnotherProgram(board.dataFile("MCONF.DAT"), 4 * kHostRecordLength,
                                      kHostRecordLength,
                                      {{4 * kHostRecordLength, {record.begin(), record.end()}}}));
    const Screen after = inProcessScreen(board.root());
    ASSERT_NE(after.rowText(9), before.rowText(9));
    ASSERT_NE(after.rowText(11), before.rowText(11));
    const TerminalCapture shown = terminal.waitForScreen(after);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(screenDifferences(shown, after), "");
    EXPECT_LT(took, std::chrono::seconds(1));
}

}  // namespace
}  // namespace veldor::testing
