// What the program asks of the system when it writes USERS.SUP, watched with strace: one write
// for each run of entries a change makes different and one fdatasync after the command's last
// write, before it reports; a batch writes only the records it changes and makes no record of
// zeros; and a record past what a file can hold is refused before USERS.SUP is touched.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "program/program_child.h"
#include "program/sparse_files.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;

// Five users; users 1 to 3 have records, queued everywhere, users 4 and 5 none.
BoardPlan writeBoard() {
    BoardPlan board;
    board.users = numberedUsers(5);
    board.conferences = {
        {.name = "Main Board", .highMessage = 100},
        {.name = "NetA General", .networkFlag = 1, .networkName = "NetA", .highMessage = 500},
        {.name = "NetA Sysops", .networkFlag = 1, .networkName = "NetA", .highMessage = 70},
        {.name = "NetB Chat", .networkFlag = 1, .networkName = "NetB", .highMessage = 300},
    };
    board.fileAreaCount = 1;
    for (int u = 1; u <= 3; ++u) {
        UserSettings settings = emptySettings(4, 1);
        for (std::int64_t c = 1; c <= 4; ++c) settings.entry(c) = {1, 0, 7, 0};
        settings.fileAreaWords[0] = static_cast<std::int16_t>(u);
        board.settings.push_back(settings);
    }
    return board;
}

// The calls of one run that write USERS.SUP or put it on the disk, in order: "w" for a pwrite,
// "s" for an fdatasync ("S" when it failed); and the same of USERS.SUP and of the journal
// together, the journal's as "j" and "k" ("K").
struct TracedRun {
    ChildRun run;
    std::string calls;
    std::string withJournal;
    // Each pwrite's byte offset and length, in order.
    std::vector<std::pair<std::int64_t, std::int64_t>> writes;
};

bool straceWorks() {
    static const bool works = [] {
        // The trace goes to a file of the test's own, never to the machine's /dev/null.
        const std::string log =
            (fs::temp_directory_path() / ("veldor-strace-" + std::to_string(::getpid()))).string();
        const ChildRun run =
            runToEnd({.program = "strace", .arguments = {"-qq", "-o", log, "true"}});
        fs::remove(log);
        return run.status == 0;
    }();
    return works;
}

// Which fdatasync calls fail with EIO, as they do when the disk lost a write: none, USERS.SUP's
// (every one from the second on: the journal's comes first), or every one, the journal's first.
enum class FailedSyncs { None, FromTheSecond, Every };

TracedRun traced(const BoardDirectory& board, std::vector<std::string> arguments,
                 const std::string& keys = {}, FailedSyncs fail = FailedSyncs::None) {
    const std::string log = board.root() + "/strace.log";
    // A sanitizer build's leak check cannot run under ptrace; the leak check is the other
    // tests' to make. Each descriptor is written with its file's path (-y).
    std::vector<std::string> all = {"-f", "-qq", "-y",
                                    "-o", log,
                                    "-e", "trace=pwrite64,fdatasync",
                                    "-E", "ASAN_OPTIONS=detect_leaks=0"};
    if (fail != FailedSyncs::None) {
        all.push_back("-e");
        all.push_back(fail == FailedSyncs::Every ? "inject=fdatasync:error=EIO"
                                                 : "inject=fdatasync:error=EIO:when=2+");
    }
    all.push_back(VELDOR_BINARY);
    all.insert(all.end(), arguments.begin(), arguments.end());
    TracedRun traced;
    traced.run =
        runToEnd({.program = "strace", .directory = board.root(), .arguments = all, .keys = keys});
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const bool succeeded = line.find("= 0") != std::string::npos;
        if (line.find("VELDOR.JNL>") != std::string::npos) {
            if (line.find("pwrite64(") != std::string::npos) traced.withJournal += 'j';
            if (line.find("fdatasync(") != std::string::npos) {
                traced.withJournal += succeeded ? 'k' : 'K';
            }
            continue;
        }
        if (line.find("USERS.SUP>") == std::string::npos) continue;
        if (line.find("pwrite64(") != std::string::npos) {
            traced.calls += 'w';
            traced.withJournal += 'w';
            // pwrite64(3, "..."..., LENGTH, OFFSET) = LENGTH
            static const std::regex call(", ([0-9]+), ([0-9]+)\\) += [0-9]+$");
            std::smatch match;
            if (std::regex_search(line, match, call)) {
                traced.writes.emplace_back(std::stoll(match[2]), std::stoll(match[1]));
            } else {
                traced.writes.emplace_back(-1, -1);
            }
        }
        if (line.find("fdatasync(") != std::string::npos) {
            traced.calls += succeeded ? 's' : 'S';
            traced.withJournal += succeeded ? 's' : 'S';
        }
    }
    fs::remove(log);
    return traced;
}

// What one screen run does with USERS.SUP's descriptors, in order: "o" an open of it for
// reading and writing, "c" the close of such a descriptor, "w" a pwrite and "s" an fdatasync
// through one.
std::string settingsDescriptorCalls(const BoardDirectory& board, const std::string& keys) {
    const std::string log = board.root() + "/strace.log";
    const ChildRun run = runToEnd(
        {.program = "strace",
         .directory = board.root(),
         .arguments = {"-f", "-qq", "-o", log, "-e", "trace=openat,close,pwrite64,fdatasync", "-E",
                       "ASAN_OPTIONS=detect_leaks=0", VELDOR_BINARY},
         .keys = keys});
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    std::ifstream in(log);
    std::vector<std::string> open;  // the descriptors, as strace writes them
    const auto isOpen = [&](const std::string& line, const std::string& call) {
        for (const std::string& descriptor : open) {
            if (line.find(call + "(" + descriptor + ",") != std::string::npos ||
                line.find(call + "(" + descriptor + ")") != std::string::npos) {
                return descriptor;
            }
        }
        return std::string();
    };
    // The file is looked at first (O_PATH) and then opened again through that descriptor in
    // /proc/self/fd, or made by name where it is missing.
    std::vector<std::string> looked;
    const auto result = [](const std::string& line) {
        const std::size_t equals = line.rfind("= ");
        return equals != std::string::npos && line[equals + 2] != '-' ? line.substr(equals + 2)
                                                                      : std::string();
    };
    const auto reopensLooked = [&](const std::string& line) {
        for (const std::string& descriptor : looked) {
            if (line.find("\"/proc/self/fd/" + descriptor + "\"") != std::string::npos) return true;
        }
        return false;
    };
    std::string calls;
    for (std::string line; std::getline(in, line);) {
        const bool named = line.find("USERS.SUP\"") != std::string::npos;
        if (line.find("openat(") != std::string::npos && named &&
            line.find("O_PATH") != std::string::npos) {
            if (const std::string d = result(line); !d.empty()) looked.push_back(d);
        } else if (line.find("openat(") != std::string::npos && (named || reopensLooked(line)) &&
                   line.find("O_RDWR") != std::string::npos) {
            if (const std::string d = result(line); !d.empty()) {
                open.push_back(d);
                calls += 'o';
            }
        } else if (const auto at = std::find_if(looked.begin(), looked.end(),
                                                [&](const std::string& d) {
                                                    return line.find("close(" + d + ")") !=
                                                           std::string::npos;
                                                });
                   at != looked.end()) {
            looked.erase(at);
        } else if (const std::string d = isOpen(line, "close"); !d.empty()) {
            open.erase(std::find(open.begin(), open.end(), d));
            calls += 'c';
        } else if (!isOpen(line, "pwrite64").empty()) {
            calls += 'w';
        } else if (!isOpen(line, "fdatasync").empty()) {
            calls += 's';
        }
    }
    fs::remove(log);
    return calls;
}

#define REQUIRE_STRACE()                                                                \
    if (!straceWorks()) {                                                               \
        GTEST_SKIP() << "strace (Debian's strace package) cannot trace a program here"; \
    }

TEST(DurableWrites, TheScreensCommandsWriteTheirRecordsThenSyncOnce) {
    REQUIRE_STRACE();
    // Before USERS.SUP is written, what the write changes is in the journal, on the disk: the
    // journal's start and the change's records written ("jj"), then synced ("k"); after
    // USERS.SUP's fdatasync, the change's end ("j"), which is not waited for. The Network
    // command changes its conferences one after another, each read again after the write before.
    const struct {
        const char* name;
        std::string keys;
        std::string calls;
        std::string withJournal;
    } cases[] = {
        {"Conference", "c0\ry\r5\rq", "ws", "jjkwsj"},
        {"Repair", "ry\rq", "ws", "jjkwsj"},
        // A write for each of NetA's two conferences, one fdatasync after the last.
        {"Network on", "n2\rn\r\r\rq", "wws", "jjkwjkwsj"},
        {"abandoned Conference", "c0\rn\r999\rq", "", ""},
    };
    for (const auto& c : cases) {
        const BoardDirectory board(writeBoard());
        const TracedRun run = traced(board, {}, c.keys);
        EXPECT_EQ(run.run.status, 0) << c.name << ": " << run.run.output << run.run.errors;
        EXPECT_EQ(run.calls, c.calls) << c.name;
        EXPECT_EQ(run.withJournal, c.withJournal) << c.name;
    }
}

// Every command writes the entries it changes and nothing else: one write for each run of
// neighbouring entries, at its place in the user's record (records of 42 bytes: four entries and
// a file-area word). A user past the end of the file gets the whole record in one write.
TEST(DurableWrites, EachCommandWritesExactlyTheEntriesItChanges) {
    REQUIRE_STRACE();
    using Writes = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string keys;
        Writes writes;
    } cases[] = {
        {"Conference, the pointer of index 2", {}, "c1\ry\r5\rq", {{10, 10}}},
        // The held queue answer of index 1 and the pointer of index 2: neighbours, one write.
        {"Conference after an abandoned one", {}, "c0\rn\r999\rc1\ry\r5\rq", {{0, 20}}},
        {"Conference changing nothing", {}, "c0\ry\r\rq", {}},
        {"Repair", {}, "ry\rq", {{0, 40}}},
        {"Network on", {}, "n2\rn\r\r\rq", {{10, 10}, {20, 10}}},
        // Off keeps each pointer: the queued and access words of each conference alone.
        {"Network off", {}, "n2\rf\rq", {{10, 4}, {20, 4}}},
        // The batch writes each user's run of changed entries whole.
        {"--network --off", {"--network", "NetA", "--off"}, "", {{10, 20}, {52, 20}, {94, 20}}},
        {"--network",
         {"--network", "NetB", "--on", "--offset", "200"},
         "",
         {{30, 10}, {72, 10}, {114, 10}, {126, 42}, {168, 42}}},
        // User 2: conferences 0 and 1 unqueued, conference 3 queued as it is already.
        {"--apply", {"--apply", "set.tsv"}, "", {{42, 20}}},
    };
    for (const auto& c : cases) {
        const BoardDirectory board(writeBoard());
        writeWholeFile(board.root() + "/set.tsv",
                       "user\tconference\tqueued\n2\t0\t0\n2\t1\t0\n2\t3\t1\n");
        const TracedRun run = traced(board, c.arguments, c.keys);
        EXPECT_EQ(run.run.status, 0) << c.name << ": " << run.run.output << run.run.errors;
        EXPECT_EQ(run.writes, c.writes) << c.name;
    }
}

TEST(DurableWrites, ABatchWritesOnlyTheRecordsItChangesAndSyncsBeforeItsSummary) {
    REQUIRE_STRACE();
    const BoardPlan plan = writeBoard();
    const BoardDirectory board(plan);
    const auto length = static_cast<std::size_t>(board.layout().recordLength());

    // Every user changes: users 1 to 3 get the pointer 100, users 4 and 5 records.
    const TracedRun first = traced(board, {"--network", "NetB", "--on", "--offset", "200"});
    EXPECT_EQ(first.run.status, 0);
    EXPECT_EQ(first.run.output, "5 users, 5 entries changed, 0 already so\n");
    EXPECT_EQ(first.calls, "wwwwws");
    // One sync of the journal for the five users, before the first of their writes.
    EXPECT_EQ(first.withJournal, "jjkwwwwwsj");
    EXPECT_EQ(board.settingsBytes().size(), 5 * length);
    const auto afterFirst = board.settingsBytes();

    // The same again changes nothing: no write, and nothing to put on the disk.
    const TracedRun again = traced(board, {"--network", "NetB", "--on", "--offset", "200"});
    EXPECT_EQ(again.run.status, 0);
    EXPECT_EQ(again.run.output, "5 users, 0 entries changed, 5 already so\n");
    EXPECT_EQ(again.calls, "");
    EXPECT_EQ(board.settingsBytes(), afterFirst);

    // Off on a fresh board: users 1 to 3 change; users 4 and 5, past the end, would get records
    // of zeros and get none.
    const BoardDirectory fresh(plan);
    const TracedRun off = traced(fresh, {"--network", "NetA", "--off"});
    EXPECT_EQ(off.run.status, 0);
    EXPECT_EQ(off.run.output, "5 users, 6 entries changed, 4 already so\n");
    EXPECT_EQ(off.calls, "wwws");
    EXPECT_EQ(fresh.settingsBytes().size(), 3 * length);
    for (std::int64_t u = 1; u <= 3; ++u) {
        UserSettings expected = plan.settings[static_cast<std::size_t>(u - 1)];
        expected.entry(2) = {0, 0, 7, 0};
        expected.entry(3) = {0, 0, 7, 0};
        EXPECT_EQ(fresh.settingsOf(u), expected) << u;
    }
}

// Linux reports a failed writeback to the descriptors that were open when it happened: the
// Network command's writes of its conferences, and its wait for the disk after the last, go
// through one descriptor, not through a new open made for the wait.
TEST(DurableWrites, TheNetworkCommandWaitsForTheDiskThroughTheDescriptorThatWrote) {
    REQUIRE_STRACE();
    const BoardDirectory board(writeBoard());
    const std::string calls = settingsDescriptorCalls(board, "n2\rn\r\r\rq");
    EXPECT_NE(calls.find("owwsc"), std::string::npos) << calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 'w'), 2) << calls;
}

// The disk reports that a write did not land: the command has failed, and it says so. A script
// mode prints no summary then, only how many users it wrote, not known to be on the disk.
TEST(DurableWrites, AFailedFdatasyncIsAFailedWrite) {
    REQUIRE_STRACE();
    const BoardDirectory board(writeBoard());
    {
        std::ofstream text(board.root() + "/changes.txt");
        text << "user\tconference\tqueued\n1\t0\t0\n1\t2\t0\n2\t0\t0\n4\t0\t0\n";
    }
    const struct {
        std::vector<std::string> arguments;
        const char* written;
        const char* calls;
    } modes[] = {
        {{"--network", "NetB", "--off"}, "3 users", "wwwS"},
        // User 1's record in two writes, conferences 0 and 2, and still one user; user 4's
        // record stays as it reads, zeros: no write.
        {{"--apply", "changes.txt"}, "2 users", "wwwS"},
    };
    for (const auto& mode : modes) {
        const TracedRun batch = traced(board, mode.arguments, {}, FailedSyncs::FromTheSecond);
        EXPECT_EQ(batch.run.status, 1);
        EXPECT_EQ(batch.run.output, "") << "no summary says the run was done";
        EXPECT_EQ(batch.run.errors, "veldor: " + board.dataFile("USERS.SUP") +
                                        ": Input/output error; " + mode.written +
                                        " written, not known to be on the disk\n");
        EXPECT_EQ(batch.calls, mode.calls);
    }
    for (const std::string& keys : {std::string("c0\ry\r5\rq"), std::string("ry\rq")}) {
        const TracedRun screen = traced(board, {}, keys, FailedSyncs::FromTheSecond);
        EXPECT_EQ(screen.run.status, 1);
        EXPECT_EQ(screen.run.errors,
                  "veldor: " + board.dataFile("USERS.SUP") + ": Input/output error\n");
        EXPECT_TRUE(std::regex_search(screen.run.output,
                                      std::regex("Disk-media error in module VELDOR20 at address")))
            << screen.run.output;
        EXPECT_EQ(screen.calls, "wS") << keys;
    }
}

// The journal's own fdatasync fails: USERS.SUP is not written at all, and the message names the
// journal, the reason and the way to write without one.
TEST(DurableWrites, AJournalThatCannotBeSyncedStopsTheWrite) {
    REQUIRE_STRACE();
    const std::string advice = "veldor: USERS.SUP is written only once its journal is: --journal "
                               "FILE names another, --no-journal writes none\n";
    const BoardDirectory board(writeBoard());
    const auto before = board.settingsBytes();
    const TracedRun batch =
        traced(board, {"--network", "NetB", "--off"}, {}, FailedSyncs::Every);
    EXPECT_EQ(batch.run.status, 1);
    EXPECT_EQ(batch.run.output, "");
    EXPECT_EQ(batch.run.errors, "veldor: ./VELDOR.JNL: Input/output error\n" + advice +
                                    "veldor: stopped before USERS.SUP was written\n");
    EXPECT_EQ(batch.withJournal, "jjK");
    const TracedRun screen = traced(board, {}, "c0\ry\r5\rq", FailedSyncs::Every);
    EXPECT_EQ(screen.run.status, 1);
    EXPECT_EQ(screen.run.errors, "veldor: ./VELDOR.JNL: Input/output error\n" + advice);
    EXPECT_EQ(screen.calls, "");
    EXPECT_EQ(board.settingsBytes(), before);
}

// USERS.DAT, sparse on a tmpfs, counts 2^54 + 2 users; records of 2,050 bytes. Computed without
// a check, the record of user 2^54 + 1 would lie at (2^54 * 2,050) mod 2^64, and that of user
// 2^52 + 1 at (2^52 * 2,050) mod 2^64.
class RecordPositions : public ::testing::Test {
  protected:
    void SetUp() override {
        BoardPlan plan;
        plan.users = numberedUsers(1);
        for (int c = 1; c <= 205; ++c) {
            plan.conferences.push_back(
                {.name = "Echo", .networkFlag = 1, .networkName = "NetA", .highMessage = 9});
        }
        UserSettings user = emptySettings(205, 0);
        user.entry(1) = {0, 0, 5, 0};
        plan.settings = {user};
        board_ = std::make_unique<BoardDirectory>(plan);
        char pattern[] = "/dev/shm/veldor-users-XXXXXX";
        if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern) == nullptr) {
            GTEST_SKIP() << "no tmpfs at /dev/shm for a sparse file of 2^62 bytes";
        }
        shm_ = pattern;
        const std::string users = shm_ + "/USERS.DAT";
        fs::copy_file(board_->dataFile("USERS.DAT"), users);
        if (!lengthenSparse(users, ((std::int64_t{1} << 54) + 2) * 256)) {
            GTEST_SKIP() << "the tmpfs refuses a file of 2^62 bytes";
        }
        fs::remove(board_->dataFile("USERS.DAT"));
        fs::create_symlink(users, board_->dataFile("USERS.DAT"));
        before_ = board_->settingsBytes();
    }
    void TearDown() override {
        if (!shm_.empty()) fs::remove_all(shm_);
    }

    std::unique_ptr<BoardDirectory> board_;
    std::string shm_;
    std::vector<std::uint8_t> before_;
};

TEST_F(RecordPositions, ARecordPastWhatAFileCanHoldIsRefusedBeforeUsersSupIsTouched) {
    const std::string far = std::to_string((std::int64_t{1} << 54) + 1);
    const std::string settings = board_->dataFile("USERS.SUP");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--network", "NetA", "--on", "--users", far},
          std::vector<std::string>{"--network", "NetA", "--on", "--users", far, "--dry-run"},
          std::vector<std::string>{"--report", "--users", far}}) {
        SCOPED_TRACE(arguments.back());
        const ChildRun run = runToEnd({.directory = board_->root(), .arguments = arguments});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("veldor: " + settings + ": "), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("past what a file can hold"), std::string::npos) << run.errors;
        EXPECT_EQ(board_->settingsBytes(), before_);
    }
    // On the screen: G to user 2^52 + 1, whose record would wrap round to user 1's, and then R.
    const ChildRun screen =
        runToEnd({.directory = board_->root(), .keys = "g4503599627370497\rry\rq"});
    EXPECT_EQ(screen.status, 1);
    EXPECT_NE(screen.errors.find("past what a file can hold"), std::string::npos) << screen.errors;
    EXPECT_TRUE(std::regex_search(screen.output,
                                  std::regex("Bad record number in module VELDOR20 at address")))
        << screen.output;
    EXPECT_EQ(board_->settingsBytes(), before_);
}

// A span of users whose first record fits in a file and whose last does not: the whole span is
// refused before any record is read or written, as the last user's is checked and not the
// first's (which would write user L's record, or count it in a dry run, before it met L + 1).
TEST_F(RecordPositions, ASpanStraddlingTheLastRecordThatFitsIsRefusedBeforeItsFirstUser) {
    const std::int64_t lastFitting = std::numeric_limits<std::int64_t>::max() / 2050;
    const std::string first = std::to_string(lastFitting);
    const std::string beyond = std::to_string(lastFitting + 1);
    const std::string span = first + "-" + beyond;
    {
        std::ofstream text(board_->root() + "/changes.txt");
        text << "user\tconference\tqueued\n" << first << "\t0\t1\n" << beyond << "\t0\t1\n";
    }
    const std::vector<std::string> cases[] = {
        {"--network", "NetA", "--on", "--users", span},
        {"--network", "NetA", "--on", "--users", span, "--dry-run"},
        {"--apply", "changes.txt", "--users", span},
        {"--apply", "changes.txt", "--users", span, "--dry-run"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front() + (arguments.back() == "--dry-run" ? " --dry-run" : ""));
        const ChildRun run = runToEnd({.directory = board_->root(), .arguments = arguments});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "veldor: " + board_->dataFile("USERS.SUP") + ": user " + beyond +
                                  "'s record would lie past what a file can hold\n");
        EXPECT_EQ(run.output, "") << "a run refused before its first user prints no summary";
        EXPECT_EQ(board_->settingsBytes(), before_);
    }
}

}  // namespace
}  // namespace veldor::testing
