// The program waiting at the account screen blocks: over five seconds of waiting for a key it
// uses no measurable CPU time; and what another program changes in the files it shows appears
// on the screen within a second, with no key pressed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// Another program creates and removes a file of its own in the data directory as fast as it
// can, tens of thousands of times a second: the watch on the directory reports each, but the
// idle screen reads them in batches, as it draws changes, and stays under 5% of a core (CPU
// time of the veldor process, user and system, over five seconds of the storm).
TEST(IdleProgram, AStormOfUnrelatedChangesInTheDataDirectoryCostsUnderFivePercentOfACore) {
    REQUIRE_TMUX();
    BoardDirectory board(idleBoard());
    const Screen expected = inProcessScreen(board.root());
    TmuxPane terminal(board.root(), {VELDOR_BINARY});
    ASSERT_EQ(screenDifferences(terminal.waitForScreen(expected), expected), "");
    const pid_t pid = terminal.panePid();
    ASSERT_EQ(commandName(pid), "veldor");

    // The storm, in a child of its own that counts its rounds into a pipe when it is done.
    int counted[2];
    ASSERT_EQ(::pipe2(counted, O_CLOEXEC), 0);
    const std::string other = board.dataFile("STORM.TMP");
    const double before = cpuMilliseconds(pid);
    const pid_t storm = ::fork();
    ASSERT_GE(storm, 0);
    if (storm == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        long long rounds = 0;
        while (std::chrono::steady_clock::now() < until) {
            for (int i = 0; i < 100; ++i, ++rounds) {
                const int descriptor = ::open(other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (descriptor >= 0) ::close(descriptor);
                ::unlink(other.c_str());
            }
        }
        (void)!::write(counted[1], &rounds, sizeof rounds);
        ::_exit(0);
    }
    ::close(counted[1]);
    // A change of a shown file during the storm is drawn all the same.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ConferencePlan raised = idleBoard().conferences[4];
    raised.highMessage = 98765;
    const HostRecord record = encodeConferenceRecord(raised);
    ASSERT_TRUE(writeAsAnotherProgram(board.dataFile("MCONF.DAT"), 4 * kHostRecordLength,
                                      kHostRecordLength,
                                      {{4 * kHostRecordLength, {record.begin(), record.end()}}}));
    const Screen changed = inProcessScreen(board.root());
    ASSERT_NE(changed.rowText(11), expected.rowText(11));
    EXPECT_EQ(screenDifferences(terminal.waitForScreen(changed), changed), "")
        << "a change during the storm was not drawn";
    long long rounds = 0;
    const bool read = ::read(counted[0], &rounds, sizeof rounds) == sizeof rounds;
    ::close(counted[0]);
    int status = 0;
    ::waitpid(storm, &status, 0);
    const double after = cpuMilliseconds(pid);
    ASSERT_TRUE(read) << "the storm did not say how many rounds it made";
    ASSERT_EQ(commandName(pid), "veldor") << "the program ended during the storm";
    std::printf("%lld files created and removed in 5 s; veldor used %.0f ms of CPU\n", rounds,
                after - before);
    ASSERT_GT(rounds, 1000) << "too little of a storm to tell";
    // 5% of a core is the program's figure, held by the build without sanitizers (CI runs the
    // tests in a Release build too). AddressSanitizer's checks make each event read two to three
    // times dearer (about 270 ms of the storm's 5 s here on a loaded machine, against 130 ms
    // without), so that build is held to 10%: still half of what a wait woken by every event
    // costs there (1,000 ms).
    const double bound = kAddressSanitizer ? 500.0 : 250.0;
    EXPECT_LT(after - before, bound) << "CPU time over 5 s of the storm, in ms";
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
