// The built program on board files of many gigabytes (sparse, so they cost no disk) and under a
// limit on its memory. A table whose size a huge file decides is refused at once with "Out of
// memory"; an allocation that fails anywhere is that report too, never an abort; and a
// termination signal ends every long loop (the table load at start-up, the search, the Network
// command's list) at once, and the Network command's pass once the network's last conference
// is written, with the terminal restored and nothing written but whole entries.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data/host_records.h"
#include "program/program_child.h"
#include "program/program_pane.h"
#include "program/sparse_files.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMiB = 1 << 20;

// Conference counts for the long loops: 1 GiB of MCONF.DAT, a few seconds of reading, and well
// inside the memory the program allows itself.
constexpr std::int64_t kManyConferences = 4 * kMiB;

std::regex plainReport(const std::string& message) {
    return std::regex("\r\n" + message +
                      " in module VELDOR20 at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
}

BoardPlan smallBoard() {
    BoardPlan board;
    board.users = sampleUsers(2);
    board.conferences = {{.name = "Main Board", .networkName = "", .highMessage = 100}};
    board.fileAreaCount = 1;
    board.settings = {emptySettings(1, 1)};
    return board;
}

// MCONF.DAT made `conferences` records long; the records after the board's own are a hole, and
// `last`, when given, is put in the last record.
::testing::AssertionResult lengthenConferences(const BoardDirectory& board,
                                               std::int64_t conferences,
                                               const ConferencePlan* last = nullptr) {
    const std::string path = board.dataFile("MCONF.DAT");
    if (!lengthenSparse(path, conferences * kHostRecordLength)) {
        return ::testing::AssertionFailure() << "no file of " << conferences << " records here";
    }
    if (last != nullptr &&
        !writeAt(path, (conferences - 1) * kHostRecordLength, encodeConferenceRecord(*last))) {
        return ::testing::AssertionFailure() << "the last record could not be written";
    }
    return ::testing::AssertionSuccess();
}

TEST(HugeFiles, AConferenceFileTooLargeForTheMachinesMemoryIsOutOfMemoryAtOnce) {
    // Four times the machine's memory in records: the table alone would need about as much as
    // the machine holds, and filling it would page the machine for minutes.
    const std::int64_t conferences =
        static_cast<std::int64_t>(4 * physicalMemory() / kHostRecordLength);
    BoardDirectory board(smallBoard());
    if (!lengthenConferences(board, conferences)) {
        GTEST_SKIP() << "the file system of the temporary directory holds no file of "
                     << conferences * kHostRecordLength << " bytes";
    }
    const auto before = fileStatesOf(board.root());
    ChildProgram child({.directory = board.root()});
    ASSERT_TRUE(child.waitForEnd(20s)) << "start-up did not end";
    EXPECT_EQ(child.exitStatus(), 1);
    EXPECT_TRUE(std::regex_match(child.output(), plainReport("Out of memory"))) << child.output();
    EXPECT_EQ(child.errors(), "veldor: Out of memory\n");
    EXPECT_EQ(fileStatesOf(board.root()), before);
}

// On a 32-bit host no table can pass 4 GiB, however much memory the machine has: a board one
// conference past what the screen's tables can hold there (93 bytes each) is refused at once by
// the screen and by every mode, as a wrapped size would instead let it map a table too small.
TEST(HugeFiles, OnA32BitHostABoardPastFourGigabytesOfTablesIsOutOfMemoryAtOnce) {
    if (sizeof(std::size_t) != 4) {
        GTEST_SKIP() << "a 64-bit host holds the board; the 32-bit builds (i386 in .ci/run) run it";
    }
    const std::int64_t conferences = std::int64_t{0xFFFFFFFF} / 93 + 1;
    BoardDirectory board(smallBoard());
    if (!lengthenConferences(board, conferences)) {
        GTEST_SKIP() << "the file system of the temporary directory holds no file of "
                     << conferences * kHostRecordLength << " bytes";
    }
    const auto before = fileStatesOf(board.root());
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"--report"},
          std::vector<std::string>{"--network", "Local", "--on"},
          std::vector<std::string>{"--networks"}}) {
        SCOPED_TRACE(arguments.empty() ? "the screen" : arguments.front());
        ChildProgram child({.directory = board.root(), .arguments = arguments});
        ASSERT_TRUE(child.waitForEnd(20s)) << "it did not end at once";
        EXPECT_EQ(child.signal(), 0);
        EXPECT_EQ(child.exitStatus(), 1);
        EXPECT_EQ(child.errors(), "veldor: Out of memory\n");
    }
    EXPECT_EQ(fileStatesOf(board.root()), before);
}

TEST(HugeFiles, AnAllocationThatFailsInTheSearchIsOutOfMemoryAndNotAnAbort) {
    if (kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer needs an unlimited address space; a build without it "
                        "runs this test";
    }
    // 1,100 users: the search reads them 1,024 at a time, in a block of 256 KiB.
    BoardPlan plan = smallBoard();
    for (int u = 3; u <= 1100; ++u) plan.users.push_back({"User " + std::to_string(u), "01-01-93"});
    BoardDirectory board(plan);
    const auto before = fileStatesOf(board.root());

    // The address space the program takes while it waits for its first key, measured in one
    // run; the next run is allowed 64 KiB more, which the search's block does not fit in.
    std::uint64_t waiting = 0;
    {
        ChildProgram measured({.directory = board.root(), .inputStaysOpen = true});
        ASSERT_TRUE(waitUntil([&] { return holdsFile(measured.pid(), "/MCONF.DAT"); }));
        std::this_thread::sleep_for(300ms);
        waiting = addressSpaceKiB(measured.pid());
        measured.closeInput();
        ASSERT_TRUE(measured.waitForEnd());
    }
    ASSERT_GT(waiting, 0u);
    const rlim_t limit = (waiting + 64) * 1024;
    ChildProgram child(
        {.directory = board.root(), .keys = "sNobody\rq", .limits = {{RLIMIT_AS, limit}}});
    ASSERT_TRUE(child.waitForEnd());
    EXPECT_EQ(child.signal(), 0) << "the program was killed by signal " << child.signal();
    EXPECT_EQ(child.exitStatus(), 1);
    EXPECT_TRUE(std::regex_match(child.output(), plainReport("Out of memory")))
        << "under a limit of " << limit << " bytes: \"" << child.output() << "\"";
    EXPECT_EQ(child.errors(), "veldor: Out of memory\n");
    EXPECT_EQ(fileStatesOf(board.root()), before);
}

// The end of a long loop by a termination signal, seen in a terminal: the signal is sent once the
// program has read `started` bytes more than `base`, and the run must end with exit status 0 and
// the mode as it was, long before the loop could have run to its end.
void terminateWhileReading(ProgramPane& pane, std::uint64_t base, std::uint64_t started, int signal,
                           const char* context) {
    ASSERT_TRUE(waitUntil([&] { return bytesReadBy(pane.pid()) > base + started; }, 20s))
        << context << ": the loop was not seen running\n"
        << captureText(pane.capture());
    ASSERT_TRUE(pane.sendSignal(signal)) << context;
    ASSERT_TRUE(pane.waitForExit(10s)) << context << ": the signal did not end the loop";
    EXPECT_EQ(pane.status(), "0\n") << context;
    EXPECT_EQ(pane.modeAfter(), pane.modeBefore()) << context << ": the terminal mode";
}

// Whether a row of the last screen starts with `text`.
bool showsRowStarting(ProgramPane& pane, const std::string& text) {
    const TerminalCapture shown = pane.capture();
    for (int row = 1; row <= kScreenRows; ++row) {
        if (ProgramPane::rowOf(shown, row).rfind(text, 0) == 0) return true;
    }
    return false;
}

TEST(LongLoopsInTerminal, TerminationEndsTheTableLoadAtStartUp) {
    REQUIRE_TMUX();
    BoardDirectory board(smallBoard());
    ASSERT_TRUE(lengthenConferences(board, kManyConferences));
    const auto before = fileStatesOf(board.root());
    ProgramPane pane(board.root());
    // Before the load the program has read no more than VELDOR.CFG.
    ASSERT_NO_FATAL_FAILURE(terminateWhileReading(pane, 0, 16 * kMiB, SIGTERM, "SIGTERM"));
    // Ended inside the load: the first screen was never drawn.
    EXPECT_FALSE(showsRowStarting(pane, " Account Number")) << captureText(pane.capture());
    EXPECT_EQ(fileStatesOf(board.root()), before);
}

TEST(LongLoopsInTerminal, TerminationEndsTheSearch) {
    REQUIRE_TMUX();
    BoardDirectory board(smallBoard());
    // 64 GiB of users, all but two of them a hole: a search reads for minutes.
    ASSERT_TRUE(lengthenSparse(board.dataFile("USERS.DAT"), 64 * 1024 * kMiB));
    const auto before = fileStatesOf(board.root());
    ProgramPane pane(board.root());
    ASSERT_NE(pane.waitForRowStarting(" Account Number 1 "), 0) << captureText(pane.capture());
    pane.keys({"s"});
    ASSERT_NE(pane.waitForRowStarting(" User Name or [ENTER] to abort:"), 0);
    const std::uint64_t base = bytesReadBy(pane.pid());
    pane.typeLines({"Nobody"});
    ASSERT_NO_FATAL_FAILURE(terminateWhileReading(pane, base, 64 * kMiB, SIGHUP, "SIGHUP"));
    // Ended inside the search: the screen was not drawn again after the question.
    EXPECT_TRUE(showsRowStarting(pane, " User Name or [ENTER] to abort: Nobody"))
        << captureText(pane.capture());
    EXPECT_EQ(fileStatesOf(board.root()), before);
}

TEST(LongLoopsInTerminal, TerminationEndsTheNetworkList) {
    REQUIRE_TMUX();
    BoardDirectory board(smallBoard());
    ASSERT_TRUE(lengthenConferences(board, kManyConferences));
    const auto before = fileStatesOf(board.root());
    ProgramPane pane(board.root());
    ASSERT_NE(pane.waitForRowStarting(" Account Number 1 ", 30s), 0) << captureText(pane.capture());
    const std::uint64_t base = bytesReadBy(pane.pid());
    pane.keys({"n"});
    ASSERT_NO_FATAL_FAILURE(terminateWhileReading(pane, base, 16 * kMiB, SIGINT, "SIGINT"));
    // Ended while the list was read: it was never shown, nor its question.
    EXPECT_FALSE(showsRowStarting(pane, " Network Number")) << captureText(pane.capture());
    EXPECT_EQ(fileStatesOf(board.root()), before);
}

// The pass over a network is the one long loop a termination does not end at once: once its
// first conference is written, it goes on to the network's last, so that the user's network is
// never left half switched, and the run ends then.
TEST(LongLoopsInTerminal, TerminationDuringTheNetworkPassWaitsForTheNetworksLastConference) {
    REQUIRE_TMUX();
    // The first and the last conference are on BigNet; the millions between are a hole, local.
    BoardPlan plan = smallBoard();
    plan.conferences = {
        {.name = "First Echo", .networkFlag = 1, .networkName = "BigNet", .highMessage = 100}};
    plan.fileAreaCount = 0;
    plan.settings = {};
    BoardDirectory board(plan);
    const ConferencePlan last{
        .name = "Last Echo", .networkFlag = 1, .networkName = "BigNet", .highMessage = 900};
    ASSERT_TRUE(lengthenConferences(board, kManyConferences, &last));
    const SettingsLayout layout{kManyConferences, 0};
    ProgramPane pane(board.root());
    ASSERT_NE(pane.waitForRowStarting(" Account Number 1 ", 30s), 0) << captureText(pane.capture());
    pane.keys({"n"});
    ASSERT_NE(pane.waitForRowStarting(" Network Number ([ENTER] to abort)?", 30s), 0)
        << captureText(pane.capture());
    // BigNet, on, pointers 5 below the highest message, no grant.
    pane.typeLines({"1", "n", "5", "n"});
    ASSERT_NE(pane.waitForRowStarting(" Turning on First Echo"), 0) << captureText(pane.capture());
    // Once the first conference's record is written, the pass reads its way to the last one.
    const std::string settingsPath = board.dataFile("USERS.SUP");
    ASSERT_TRUE(waitUntil([&] {
        return static_cast<std::int64_t>(std::filesystem::file_size(settingsPath)) ==
               layout.recordLength();
    }));
    const std::uint64_t base = bytesReadBy(pane.pid());
    ASSERT_TRUE(waitUntil([&] { return bytesReadBy(pane.pid()) > base + 16 * kMiB; }, 20s))
        << "the pass was not seen running\n"
        << captureText(pane.capture());
    ASSERT_TRUE(pane.sendSignal(SIGTERM));
    // Bounded by the rest of the pass: the rest of MCONF.DAT, as long as start-up's table load.
    ASSERT_TRUE(pane.waitForExit(60s)) << "the pass did not end";
    EXPECT_EQ(pane.status(), "0\n");
    EXPECT_EQ(pane.modeAfter(), pane.modeBefore());
    // Both conferences of the network are switched, each entry whole.
    const auto settings = board.settingsBytes();
    ASSERT_EQ(static_cast<std::int64_t>(settings.size()), layout.recordLength());
    EXPECT_EQ(decodeEntry(settings, 1), (ConferenceEntry{1, 0, 95, 0}));
    EXPECT_EQ(decodeEntry(settings, kManyConferences), (ConferenceEntry{1, 0, 895, 0}))
        << "the pass stopped before the network's last conference";
}

}  // namespace
}  // namespace veldor::testing
