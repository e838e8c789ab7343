// The journal of the built program: every kind of change undone puts USERS.SUP back byte for
// byte, and an undo undone puts the change back; a field another program moved since is left
// and listed; the history lists what was done; a journal that is damaged, of another board, in
// the data directory or that cannot be written is refused as it should be; the size bound drops
// whole old changes; and a run killed before any of its writes or syncs leaves a change that
// --history shows incomplete and --undo puts back whole.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "data/byte_order.h"
#include "program/program_child.h"
#include "testing/board_builder.h"
#include "testing/ordinary_user.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;

// Five users with records of odd values; two networks; one file area.
BoardPlan journalBoard() {
    BoardPlan board;
    board.users = numberedUsers(5);
    board.conferences = {
        {.name = "Main Board", .highMessage = 100},
        {.name = "NetA General", .networkFlag = 1, .networkName = "NetA", .highMessage = 500},
        {.name = "NetA Sysops", .networkFlag = 1, .isPrivate = 1, .networkName = "NetA",
         .highMessage = 70},
        {.name = "NetB Chat", .networkFlag = 1, .networkName = "NetB", .highMessage = 300},
    };
    board.fileAreaCount = 1;
    for (int u = 1; u <= 5; ++u) {
        UserSettings settings = emptySettings(4, 1);
        for (std::int64_t c = 1; c <= 4; ++c) {
            settings.entry(c) = {static_cast<std::int16_t>(c % 2), 1,
                                 static_cast<std::int32_t>(7 * u + c), static_cast<std::int16_t>(-u)};
        }
        settings.fileAreaWords[0] = static_cast<std::int16_t>(u);
        board.settings.push_back(settings);
    }
    return board;
}

ChildRun run(const BoardDirectory& board, std::vector<std::string> arguments,
             const std::string& keys = {}) {
    return runToEnd({.directory = board.root(), .arguments = std::move(arguments), .keys = keys});
}

std::string journalPath(const BoardDirectory& board) {
    return board.root() + "/VELDOR.JNL";
}

// The history's lines, each split at its tabs.
// A damaged journal lists as far as it goes, with status 1.
std::vector<std::vector<std::string>> historyOf(const BoardDirectory& board, int status = 0) {
    const ChildRun history = run(board, {"--history"});
    EXPECT_EQ(history.status, status) << history.errors;
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(history.output);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

TEST(Journal, UndoOfEachKindOfChangePutsUsersSupBackByteForByte) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string keys;
        std::string mode;  // as the history shows it
    } kinds[] = {
        {"Conference", {}, "c0\ry\r5\rq", "C conference 0"},
        {"Repair", {}, "ry\rq", "R"},
        {"Network on", {}, "n2\rn\r3\ry\rq", "N NetA on offset 3 grant"},
        {"Network off", {}, "n2\rf\rq", "N NetA off"},
        {"--network", {"--network", "NetA", "--on", "--offset", "20"}, "", "--network NetA --on --offset 20"},
        {"--apply", {"--apply", "set.tsv"}, "", "--apply set.tsv"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const BoardDirectory board(journalBoard());
        writeWholeFile(board.root() + "/set.tsv",
                       "user\tconference\tqueued\tlastRead\n2\t0\t0\t1\n2\t1\t1\t2\n5\t3\t0\t-9\n");
        const auto before = board.settingsBytes();
        const ChildRun change = run(board, kind.arguments, kind.keys);
        ASSERT_EQ(change.status, 0) << change.errors;
        const auto changed = board.settingsBytes();
        ASSERT_NE(changed, before);
        const auto history = historyOf(board);
        ASSERT_EQ(history.size(), 1u);
        ASSERT_EQ(history[0].size(), 7u);
        EXPECT_EQ(history[0][0], "1");
        EXPECT_EQ(history[0][3], kind.mode);
        EXPECT_EQ(history[0][6], "complete");

        const ChildRun undo = run(board, {"--undo", "1"});
        ASSERT_EQ(undo.status, 0) << undo.errors;
        EXPECT_TRUE(undo.output.starts_with("change 1 undone: ")) << undo.output;
        EXPECT_EQ(board.settingsBytes(), before);
        // The undo is a change of its own: undone, the change is back.
        const ChildRun again = run(board, {"--undo", "2"});
        ASSERT_EQ(again.status, 0) << again.errors;
        EXPECT_EQ(board.settingsBytes(), changed);
        EXPECT_EQ(historyOf(board).size(), 3u);
    }
}

TEST(Journal, AFieldMovedSinceStaysAndIsListed) {
    const BoardDirectory board(journalBoard());
    const auto before = board.settingsBytes();
    ASSERT_EQ(run(board, {"--network", "NetA", "--on", "--offset", "20"}).status, 0);
    // Another program moves user 3's pointer of conference 1 (index 2) after the change.
    auto moved = board.settingsBytes();
    const SettingsLayout& layout = board.layout();
    const auto at = static_cast<std::size_t>(layout.recordOffset(3) + 10 + 4);
    storeInt32(std::span(moved).subspan(at, 4), 4321);
    writeWholeFile(board.dataFile("USERS.SUP"), moved);

    const ChildRun undo = run(board, {"--undo", "1"});
    EXPECT_EQ(undo.status, 0) << undo.errors;
    EXPECT_EQ(undo.output,
              "change 1 undone: 24 fields put back, 1 moved since and left, 0 already as before\n"
              "  user 3, conference 1, lastRead: 4321 in the file, written 480, before 23\n");
    auto expected = before;
    storeInt32(std::span(expected).subspan(at, 4), 4321);
    EXPECT_EQ(board.settingsBytes(), expected);
    // A dry run of the same undo counts what is left to put back, and writes nothing.
    const ChildRun dry = run(board, {"--undo", "1", "--dry-run"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_TRUE(dry.output.starts_with("change 1 undo: 0 fields would be put back, 1 moved"))
        << dry.output;
    EXPECT_EQ(board.settingsBytes(), expected);
}

TEST(Journal, HistoryListsTheChangesNewestFirstAndEveryFieldOfOne) {
    const BoardDirectory board(journalBoard());
    ASSERT_EQ(run(board, {"--network", "NetB", "--off"}).status, 0);
    ASSERT_EQ(run(board, {"--network", "NetA", "--on", "--users", "2-3"}).status, 0);
    const auto history = historyOf(board);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0][0], "2");
    EXPECT_EQ(history[1][0], "1");
    EXPECT_TRUE(std::regex_match(history[0][1], std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9] "
                                                           "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
        << history[0][1];
    EXPECT_EQ(history[0][2], std::string(::getpwuid(::geteuid())->pw_name) + " (" +
                                 std::to_string(::geteuid()) + ")");
    EXPECT_EQ(history[0][4], "2 users 2-3");
    EXPECT_EQ(history[1][4], "5 users 1-5");
    // NetB off: conference 3 of every user is not queued (index 4) but has access.
    EXPECT_EQ(history[1][5], "5 fields");

    const ChildRun one = run(board, {"--history", "1", "--users", "4-"});
    EXPECT_EQ(one.status, 0) << one.errors;
    EXPECT_EQ(one.output,
              "user\tconference\tfield\tbefore\tafter\n"
              "4\t3\taccess\t1\t0\n"
              "5\t3\taccess\t1\t0\n");
    // Change 2 has no user 5: change 1 alone is listed.
    const ChildRun narrowed = run(board, {"--history", "--users", "5"});
    EXPECT_TRUE(narrowed.output.starts_with("1\t")) << narrowed.output;
    EXPECT_EQ(std::count(narrowed.output.begin(), narrowed.output.end(), '\n'), 1)
        << narrowed.output;
    const ChildRun missing = run(board, {"--history", "9"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.errors, "veldor: no change 9 in the journal ./VELDOR.JNL\n");
}

TEST(Journal, AChangeOfABoardOfAnotherShapeIsNotUndone) {
    BoardPlan plan = journalBoard();
    const BoardDirectory board(plan);
    ASSERT_EQ(run(board, {"--network", "NetB", "--off"}).status, 0);
    // A conference added since: every entry's place in USERS.SUP has moved.
    plan.conferences.push_back({.name = "New", .highMessage = 1});
    writeBoardFiles({.users = plan.users, .conferences = plan.conferences, .fileAreaCount = 1,
                     .writeSettingsFile = false},
                    board.dataPath());
    const auto before = board.settingsBytes();
    const ChildRun undo = run(board, {"--undo", "1"});
    EXPECT_EQ(undo.status, 2);
    EXPECT_EQ(undo.errors,
              "veldor: change 1 was made when the board had 4 conferences and 1 file areas; it "
              "has 5 and 1 now, so its places in USERS.SUP are not the same\n");
    EXPECT_EQ(board.settingsBytes(), before);
}

// Where the journal may not be, or cannot be written: USERS.SUP is not written either, and the
// message says why and how to write without one.
TEST(Journal, AJournalThatCannotBeWrittenStopsTheWrite) {
    const std::string advice = "veldor: USERS.SUP is written only once its journal is: --journal "
                               "FILE names another, --no-journal writes none\n";
    const BoardDirectory board(journalBoard());
    writeWholeFile(board.root() + "/plain", std::string("a file"));
    const auto before = board.settingsBytes();
    const struct {
        const char* name;
        std::vector<std::string> journal;
        std::string errors;
    } cases[] = {
        {"under a file", {"--journal", "plain/VELDOR.JNL"},
         "veldor: plain/VELDOR.JNL: Not a directory\n"},
        {"in the data directory", {"--journal", "board/VELDOR.JNL"},
         "veldor: board/VELDOR.JNL: lies in the board's data directory, where the board would "
         "see it\n"},
        {"not a journal", {"--journal", "set.tsv"},
         "veldor: set.tsv: is not a journal; not written over\n"},
    };
    writeWholeFile(board.root() + "/set.tsv", std::string("user\tconference\tqueued\n"));
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--network", "NetA", "--off"};
        arguments.insert(arguments.end(), c.journal.begin(), c.journal.end());
        const ChildRun change = run(board, arguments);
        EXPECT_EQ(change.status, 1) << c.name;
        EXPECT_EQ(change.output, "") << c.name;
        EXPECT_EQ(change.errors,
                  c.errors + advice + "veldor: stopped before USERS.SUP was written\n")
            << c.name;
        EXPECT_EQ(board.settingsBytes(), before) << c.name;
    }
    EXPECT_FALSE(fs::exists(board.dataFile("VELDOR.JNL")));
    // --no-journal writes USERS.SUP and no journal at all.
    EXPECT_EQ(run(board, {"--network", "NetA", "--off", "--no-journal"}).status, 0);
    EXPECT_NE(board.settingsBytes(), before);
    EXPECT_FALSE(fs::exists(journalPath(board)));
}

// The journal is read whole; on a 32-bit host its length past 4 GiB would wrap in a size_t, and
// the history would be read from the first bytes alone.
TEST(Journal, AJournalPastWhatTheRunMayHoldIsOutOfMemoryAndNotReadShort) {
    if (sizeof(std::size_t) > 4) {
        GTEST_SKIP() << "a 64-bit host holds the length; the 32-bit builds (i386 in .ci/run) "
                        "run this";
    }
    const BoardDirectory board(journalBoard());
    ASSERT_EQ(run(board, {"--network", "NetB", "--off"}).status, 0);
    // Past 4 GiB by the journal's own bytes: read short, it would list its one change.
    const auto length = static_cast<off_t>(fs::file_size(journalPath(board)));
    ASSERT_EQ(::truncate(journalPath(board).c_str(), (off_t{1} << 32) + length), 0);
    const ChildRun history = run(board, {"--history"});
    EXPECT_EQ(history.status, 1);
    EXPECT_EQ(history.output, "");
    EXPECT_NE(history.errors.find("Out of memory"), std::string::npos) << history.errors;
}

TEST(Journal, AJournalOfAnotherBoardIsRefused) {
    const BoardDirectory board(journalBoard());
    const BoardDirectory other(journalBoard());
    ASSERT_EQ(run(other, {"--network", "NetB", "--off"}).status, 0);
    fs::copy_file(journalPath(other), journalPath(board));
    const auto before = board.settingsBytes();
    const std::string refusal = "veldor: ./VELDOR.JNL: is the journal of the board in " +
                                fs::canonical(other.dataPath()).string() +
                                ", not of this one in " +
                                fs::canonical(board.dataPath()).string() + "\n";
    const ChildRun history = run(board, {"--history"});
    EXPECT_EQ(history.status, 1);
    EXPECT_EQ(history.errors, refusal);
    const ChildRun undo = run(board, {"--undo", "1"});
    EXPECT_EQ(undo.status, 1);
    EXPECT_TRUE(undo.errors.starts_with(refusal)) << undo.errors;
    EXPECT_EQ(board.settingsBytes(), before);
}

// Flipped bytes in the second change: the first still lists and undoes, the damage is named,
// and nothing more is written to that journal. A journal cut short in its last record shows that
// change incomplete, and the next write cuts off the torn record.
TEST(Journal, ADamagedJournalKeepsWhatCameBeforeTheDamage) {
    const BoardDirectory board(journalBoard());
    const auto before = board.settingsBytes();
    ASSERT_EQ(run(board, {"--network", "NetB", "--off"}).status, 0);
    const auto afterFirst = board.settingsBytes();
    const auto firstEnd = fs::file_size(journalPath(board));
    ASSERT_EQ(run(board, {"--network", "NetA", "--on"}).status, 0);
    auto journal = readWholeFile(journalPath(board));
    journal[firstEnd + 20] ^= 0x40;
    writeWholeFile(journalPath(board), journal);

    const ChildRun history = run(board, {"--history"});
    EXPECT_EQ(history.status, 1);
    EXPECT_EQ(history.output.substr(0, 2), "1\t");
    EXPECT_EQ(history.output.find("\n2\t"), std::string::npos);
    EXPECT_EQ(history.errors, "veldor: ./VELDOR.JNL: damaged at byte " + std::to_string(firstEnd) +
                                  " (checksum does not match); the changes before it stand, "
                                  "nothing after it is used\n");
    const ChildRun noSecond = run(board, {"--undo", "2"});
    EXPECT_EQ(noSecond.status, 2);
    const auto beforeWrite = board.settingsBytes();
    const ChildRun write = run(board, {"--network", "NetA", "--off"});
    EXPECT_EQ(write.status, 1);
    EXPECT_TRUE(write.errors.starts_with("veldor: ./VELDOR.JNL: damaged at byte " +
                                         std::to_string(firstEnd) +
                                         ": checksum does not match; not written after it\n"))
        << write.errors;
    EXPECT_EQ(board.settingsBytes(), beforeWrite);

    // Cut short: a torn last record of the first change, as a kill during an append leaves.
    journal.resize(firstEnd - 3);
    writeWholeFile(journalPath(board), journal);
    writeWholeFile(board.dataFile("USERS.SUP"), afterFirst);
    const auto cut = historyOf(board, 1);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0][6], "incomplete");
    EXPECT_EQ(run(board, {"--undo", "1"}).status, 0);
    EXPECT_EQ(board.settingsBytes(), before);
    const auto now = historyOf(board);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0][0], "2");
    EXPECT_EQ(now[0][6], "complete");
}

TEST(Journal, TheSizeBoundDropsWholeOldChanges) {
    BoardPlan plan = journalBoard();
    // 1,000 conferences on NetA: each change writes about 20,000 bytes of journal.
    plan.conferences.resize(1);
    for (int c = 0; c < 1000; ++c) {
        plan.conferences.push_back({.name = "Echo", .networkFlag = 1, .networkName = "NetA",
                                    .highMessage = 1000 + c});
    }
    plan.settings.clear();
    const BoardDirectory board(plan);
    for (const char* offset : {"1", "2", "3", "4", "5"}) {
        const ChildRun change = run(board, {"--network", "NetA", "--on", "--offset", offset,
                                            "--journal-size", "64K", "--users", "1"});
        ASSERT_EQ(change.status, 0) << change.errors;
        if (fs::file_size(journalPath(board)) > 64 * 1024) ADD_FAILURE() << "over the bound";
    }
    const auto history = historyOf(board);
    ASSERT_GE(history.size(), 2u);
    ASSERT_LT(history.size(), 5u);
    // The newest changes are kept, whole, in order (each moves user 1's 1,000 pointers); the
    // last line says what was dropped.
    const std::size_t kept = history.size() - 1;
    for (std::size_t i = 0; i < kept; ++i) {
        EXPECT_EQ(history[i][0], std::to_string(5 - i));
        EXPECT_EQ(history[i][5], "1000 fields");
    }
    EXPECT_EQ(history.back()[0], "(changes before " + std::to_string(6 - kept) +
                                     " were dropped to keep the journal within its size)");
}

}  // namespace
}  // namespace veldor::testing

namespace veldor::testing {
namespace {

bool straceRuns() {
    static const bool works = [] {
        const std::string log =
            (fs::temp_directory_path() / ("veldor-strace-" + std::to_string(::getpid()))).string();
        const ChildRun traced = runToEnd({.program = "strace", .arguments = {"-qq", "-o", log, "true"}});
        fs::remove(log);
        return traced.status == 0;
    }();
    return works;
}

// The run with SIGKILL delivered as it enters its `count`th call of `call` (pwrite64 or
// fdatasync), before that call does anything: a kill at exactly that point of the run, whatever
// the machine's load. Count 0: no kill, and the answer is how many such calls the run made.
struct KilledRun {
    ChildRun run;
    int calls = 0;
};
KilledRun killedAt(const BoardDirectory& board, const std::vector<std::string>& arguments,
                   const std::string& call, int count) {
    const std::string log = board.root() + "/strace.log";
    std::vector<std::string> all = {"-f", "-qq", "-o", log, "-e", "trace=" + call,
                                    "-E", "ASAN_OPTIONS=detect_leaks=0"};
    if (count > 0) {
        all.push_back("-e");
        all.push_back("inject=" + call + ":signal=SIGKILL:when=" + std::to_string(count));
    }
    all.push_back(VELDOR_BINARY);
    all.insert(all.end(), arguments.begin(), arguments.end());
    KilledRun killed;
    killed.run = runToEnd({.program = "strace", .directory = board.root(), .arguments = all});
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(call + "(") != std::string::npos) ++killed.calls;
    }
    fs::remove(log);
    return killed;
}

// --network and --apply killed before each of their writes and each of their waits for the disk,
// journal's and USERS.SUP's alike: the change the journal holds is listed, incomplete (its end is
// the run's last write), and undone it leaves USERS.SUP as it was before the run, every entry of it
// (none torn, none missed); a run killed before the journal held anything wrote nothing.
TEST(Journal, AKillAtEveryWriteAndSyncLeavesAChangeThatUndoesWhole) {
    if (!straceRuns()) GTEST_SKIP() << "strace (Debian's strace package) cannot trace a program here";
    const std::vector<std::string> modes[] = {
        {"--network", "NetA", "--on", "--offset", "20"},
        {"--apply", "set.tsv"},
    };
    for (const auto& mode : modes) {
        for (const std::string call : {"pwrite64", "fdatasync"}) {
            int calls = 0;
            {
                const BoardDirectory board(journalBoard());
                writeWholeFile(board.root() + "/set.tsv",
                               "user\tconference\tqueued\tlastRead\n1\t1\t1\t9\n2\t0\t0\t1\n"
                               "4\t3\t0\t-9\n5\t2\t1\t3\n");
                calls = killedAt(board, mode, call, 0).calls;
            }
            // At least the journal's and USERS.SUP's own.
            ASSERT_GE(calls, 2) << mode[0] << " " << call;
            for (int count = 1; count <= calls; ++count) {
                SCOPED_TRACE(mode[0] + " killed at " + call + " " + std::to_string(count));
                const BoardDirectory board(journalBoard());
                writeWholeFile(board.root() + "/set.tsv",
                               "user\tconference\tqueued\tlastRead\n1\t1\t1\t9\n2\t0\t0\t1\n"
                               "4\t3\t0\t-9\n5\t2\t1\t3\n");
                const auto before = board.settingsBytes();
                const KilledRun killed = killedAt(board, mode, call, count);
                EXPECT_NE(killed.run.status, 0);
                const ChildRun history = run(board, {"--history"});
                ASSERT_EQ(history.status, 0) << history.errors;
                if (history.output.empty()) {
                    EXPECT_EQ(board.settingsBytes(), before) << "written without its journal";
                    continue;
                }
                // The change's end is its last write, after the last wait for the disk.
                EXPECT_TRUE(history.output.ends_with("\tincomplete\n")) << history.output;
                const ChildRun undo = run(board, {"--undo", "1"});
                EXPECT_EQ(undo.status, 0) << undo.errors;
                EXPECT_EQ(board.settingsBytes(), before);
            }
        }
    }
}

}  // namespace
}  // namespace veldor::testing

namespace veldor::testing {
namespace {

// Run as root on a board that belongs to its own user, the journal veldor creates is the
// board's as USERS.SUP is: USERS.DAT's owner, group and mode, no more readable than it.
TEST(Journal, IsCreatedWithTheOwnerAndModeOfTheBoardsFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const BoardDirectory board(journalBoard());
    ASSERT_EQ(::chown(board.dataFile("USERS.DAT").c_str(), kOrdinaryUserId, kOrdinaryGroupId), 0);
    ASSERT_EQ(::chmod(board.dataFile("USERS.DAT").c_str(), 0640), 0);
    ASSERT_EQ(run(board, {"--network", "NetB", "--off"}).status, 0);
    struct stat status {};
    ASSERT_EQ(::stat(journalPath(board).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kOrdinaryUserId);
    EXPECT_EQ(status.st_gid, kOrdinaryGroupId);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // A journal of another user, not the board's, is not trusted.
    ASSERT_EQ(::chown(journalPath(board).c_str(), kOrdinaryUserId + 1, kOrdinaryGroupId), 0);
    const ChildRun history = run(board, {"--history"});
    EXPECT_EQ(history.status, 1);
    EXPECT_NE(history.errors.find("not used as a journal"), std::string::npos) << history.errors;
}

}  // namespace
}  // namespace veldor::testing
