// The built program's --apply, run as a script runs it: a report taken back exactly after any
// change, the refusals that leave every file as it was, a text that sets one field, standard
// input, the dry run and --skip-locked. (--apply beside the screen's N command and a stop signal
// are among the script modes' tests, with --network beside it.)

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/settings.h"
#include "program/every_value_board.h"
#include "program/program_child.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"
#include "testing/lock_holder.h"
#include "text/holders_warning.h"

namespace veldor::testing {
namespace {

// The line --network and --apply write before their pass when another process holds USERS.SUP
// open: here the test's own LockHolder, a fork of the test program.
std::string heldOpenBy(const LockHolder& holder, const std::string& settingsFile) {
    return "veldor: " +
           holdersWarning(std::vector<FileHolder>{{holder.pid(), "program_tests"}}, settingsFile) +
           "\n";
}

ChildRun runIn(const BoardDirectory& board, std::vector<std::string> arguments,
               std::string input = {}) {
    return runToEnd(
        {.directory = board.root(), .arguments = std::move(arguments), .keys = std::move(input)});
}

// The report of the board, written where --apply can read it back.
std::string reportInto(const BoardDirectory& board, const std::string& name) {
    const ChildRun report = runIn(board, {"--report"});
    EXPECT_EQ(report.status, 0) << report.errors;
    writeWholeFile(board.root() + "/" + name, report.output);
    return report.output;
}

TEST(ApplyMode, TakesAReportBackExactlyAfterEveryKindOfChange) {
    const BoardDirectory board(everyValueBoard());
    const std::vector<UserSettings> before = everyUser(board);
    const auto bytesBefore = board.settingsBytes();
    reportInto(board, "before.tsv");

    // Network changes both ways, the screen's N command, and a text giving users past the end
    // values of their own.
    ASSERT_EQ(runIn(board, {"--network", "NetA", "--on", "--offset", "3", "--grant"}).status, 0);
    ASSERT_EQ(runIn(board, {"--network", "Local", "--off"}).status, 0);
    ASSERT_EQ(runIn(board, {}, "n3\rn\r7\rn\r\x1b[B\x1b[B\x1b[Bn2\rf\rq").status, 0);
    writeWholeFile(board.root() + "/other.tsv",
                   "user\tconference\tqueued\tauxWord\n5\t0\t9\t-9\n6\t3\t1\t32767\n");
    ASSERT_EQ(runIn(board, {"--apply", "other.tsv"}).status, 0);
    ASSERT_NE(everyUser(board), before);

    const ChildRun back = runIn(board, {"--apply", "before.tsv"});
    EXPECT_EQ(back.status, 0) << back.errors;
    EXPECT_EQ(back.errors, "");
    EXPECT_EQ(everyUser(board), before);
    // What was in the file is there byte for byte; a user that had no record has one of zeros.
    const auto after = board.settingsBytes();
    ASSERT_GE(after.size(), bytesBefore.size());
    EXPECT_TRUE(std::equal(bytesBefore.begin(), bytesBefore.end(), after.begin()));
    EXPECT_TRUE(std::all_of(after.begin() + static_cast<std::ptrdiff_t>(bytesBefore.size()),
                            after.end(), [](std::uint8_t b) { return b == 0; }));

    // Once more: every entry already is so, and nothing is written.
    struct stat status {};
    ASSERT_EQ(::stat(board.dataFile("USERS.SUP").c_str(), &status), 0);
    const auto changedAt = status.st_mtim;
    const ChildRun again = runIn(board, {"--apply", "before.tsv"});
    EXPECT_EQ(again.output, "6 users, 0 entries changed, 24 already so\n");
    ASSERT_EQ(::stat(board.dataFile("USERS.SUP").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, changedAt.tv_sec);
    EXPECT_EQ(status.st_mtim.tv_nsec, changedAt.tv_nsec);
    EXPECT_EQ(board.settingsBytes(), after);
}

TEST(ApplyMode, ATextWithAFaultIsRefusedWholeAndLeavesEveryFileAsItWas) {
    // A report of a board whose users are named otherwise.
    BoardPlan otherPlan = everyValueBoard();
    otherPlan.users[1].name = "Someone Else";
    const BoardDirectory other(otherPlan);
    const std::string otherReport = reportInto(other, "other.tsv");

    const std::string header = "user\tconference\tqueued\taccess\tlastRead\tauxWord\n";
    struct Case {
        const char* text;
        std::string file;
        std::string errors;  // without the closing line
    };
    const Case cases[] = {
        {"another board's report", otherReport,
         "in.tsv:6: column 'userName': 'Someone Else' is not the name of user 2, 'User 2'\n"
         "in.tsv:7: column 'userName': 'Someone Else' is not the name of user 2, 'User 2'\n"
         "in.tsv:8: column 'userName': 'Someone Else' is not the name of user 2, 'User 2'\n"
         "in.tsv:9: column 'userName': 'Someone Else' is not the name of user 2, 'User 2'\n"},
        {"no conference column", "user\tqueued\n1\t1\n",
         "in.tsv:1: there is no column 'conference'\n"},
        {"an unknown column", "user\tconference\tQueued\n1\t0\t1\n",
         "in.tsv:1: column 'Queued' is not one of the report's\n"
         "in.tsv:1: there is no column to set: 'queued', 'access', 'lastRead' or 'auxWord'\n"},
        {"a pair given twice", header + "2\t1\t1\t0\t0\t0\n1\t0\t0\t0\t0\t0\n2\t1\t0\t0\t0\t0\n",
         "in.tsv:4: user 2, conference 1 is given twice, first on line 2\n"},
        {"each field out of range",
         header + "1\t0\t70000\t0\t0\t0\n1\t1\t0\t-32769\t0\t0\n1\t2\t0\t0\t2147483648\t0\n"
                  "1\t3\t0\t0\t0\t32768\n",
         "in.tsv:2: column 'queued': '70000' is out of range\n"
         "in.tsv:3: column 'access': '-32769' is out of range\n"
         "in.tsv:4: column 'lastRead': '2147483648' is out of range\n"
         "in.tsv:5: column 'auxWord': '32768' is out of range\n"},
        {"a bad number", header + "1\t0\t1\t0\t12e3\t0\n",
         "in.tsv:2: column 'lastRead': '12e3' is not a number\n"},
        {"a user and a conference off the board", header + "7\t0\t1\t0\t0\t0\n1\t4\t1\t0\t0\t0\n",
         "in.tsv:2: column 'user': '7' is out of range: the board has users 1 to 6\n"
         "in.tsv:3: column 'conference': '4' is out of range: the board has conferences 0 to 3\n"},
        {"a header alone", header, "in.tsv: the file has no line after its header\n"},
        {"a spreadsheet's comma-separated text", "user,conference,queued\n1,0,1\n",
         "in.tsv:1: column 'user,conference,queued' is not one of the report's: the report is "
         "tab-separated, its columns are split by tabs, not commas\n"
         "in.tsv:1: there is no column 'user'\n"
         "in.tsv:1: there is no column 'conference'\n"
         "in.tsv:1: there is no column to set: 'queued', 'access', 'lastRead' or 'auxWord'\n"},
        {"numbers not as the report writes them", header + "1\t0\t01\t0\t0\t0\n1\t1\t-0\t0\t0\t0\n",
         "in.tsv:2: column 'queued': '01' has a leading zero\n"
         "in.tsv:3: column 'queued': '-0' is zero with a minus sign\n"},
        // U+009F, the last of the C1 controls, which a terminal may obey: shown as U+FFFD, as
        // U+0080 is, and U+00A0 after it as itself.
        {"C1 controls in a field", header + "1\t0\t\u0080\u009F\u00A0\t0\t0\t0\n",
         "in.tsv:2: column 'queued': '\uFFFD\uFFFD\u00A0' is not a number\n"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Twelve faults: the first ten, and a word that there are more.
    Case many{"more than ten faults", "user\tconference\tqueued\n", ""};
    for (int line = 2; line <= 13; ++line) {
        many.file += "1\t0\tx\n";
        if (line <= 11) {
            many.errors +=
                "in.tsv:" + std::to_string(line) + ": column 'queued': 'x' is not a number\n";
        }
    }
    many.errors += "veldor: in.tsv: more faults, not shown\n";
    all.push_back(many);
    for (const Case& c : all) {
        SCOPED_TRACE(c.text);
        const BoardDirectory board(everyValueBoard());
        writeWholeFile(board.root() + "/in.tsv", c.file);
        const auto before = treeOf(board.root());
        const ChildRun run = runIn(board, {"--apply", "in.tsv"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, c.errors + "veldor: in.tsv: nothing written\n");
        EXPECT_EQ(treeOf(board.root()), before) << treeListing(treeOf(board.root()));
    }

    // What is not a regular file is not read at all.
    const BoardDirectory board(everyValueBoard());
    const auto before = treeOf(board.root());
    ::mkfifo((board.root() + "/fifo").c_str(), 0600);
    const struct {
        std::string file;
        std::string errors;
    } unread[] = {
        {"fifo", "veldor: fifo: not a regular file\n"},
        {"board", "veldor: board: not a regular file\n"},
        {"missing.tsv", "veldor: missing.tsv: No such file or directory\n"},
    };
    for (const auto& c : unread) {
        SCOPED_TRACE(c.file);
        const ChildRun run = runIn(board, {"--apply", c.file});
        ASSERT_TRUE(run.ended) << "it waited on the file";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, c.errors);
    }
    std::filesystem::remove(board.root() + "/fifo");
    EXPECT_EQ(treeOf(board.root()), before);
}

TEST(ApplyMode, SetsOnlyTheGivenFieldsFromAnyColumnOrderAndCrLfLines) {
    const BoardDirectory board(everyValueBoard());
    const std::vector<UserSettings> before = everyUser(board);
    const auto length = board.settingsBytes().size();
    // User 5 lies past the end of the file: a value of 0 gives it no record.
    writeWholeFile(board.root() + "/queued.tsv",
                   "conference\tqueued\tuser\r\n0\t5\t1\r\n3\t-1\t3\r\n1\t0\t5\r\n");
    const ChildRun run = runIn(board, {"--apply", "queued.tsv"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "3 users, 2 entries changed, 1 already so\n");
    std::vector<UserSettings> expected = before;
    expected[0].entry(1).queued = 5;
    expected[2].entry(4).queued = -1;
    EXPECT_EQ(everyUser(board), expected);
    EXPECT_EQ(board.settingsBytes().size(), length) << "user 5 got a record of zeros";

    // A nonzero value past the end makes the record; --users leaves out the rest.
    const ChildRun past = runIn(board, {"--apply", "-", "--users", "4-"},
                                "user\tconference\tauxWord\n"
                                "6\t2\t-5\n1\t0\t1\n4\t3\t0\n");
    EXPECT_EQ(past.status, 0) << past.errors;
    EXPECT_EQ(past.output, "2 users, 1 entry changed, 1 already so\n");
    expected[5].entry(3).auxWord = -5;
    EXPECT_EQ(everyUser(board), expected);
    EXPECT_EQ(board.settingsBytes().size(),
              static_cast<std::size_t>(6 * board.layout().recordLength()));
}

TEST(ApplyMode, ADryRunCountsWhatTheRunWouldChangeAndWritesNothing) {
    const BoardDirectory board(everyValueBoard());
    reportInto(board, "before.tsv");
    ASSERT_EQ(runIn(board, {"--network", "NetA", "--on"}).status, 0);
    const auto changed = treeOf(board.root());
    const ChildRun dry = runIn(board, {"--apply", "before.tsv", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.errors;
    EXPECT_EQ(dry.output, "6 users, 12 entries would change, 12 already so\n");
    EXPECT_EQ(treeOf(board.root()), changed);
    const ChildRun real = runIn(board, {"--apply", "before.tsv"});
    EXPECT_EQ(real.output, "6 users, 12 entries changed, 12 already so\n");
}

TEST(ScriptModes, SkipLockedSkipsAUserKeptLockedNamesItAndEndsWithStatusOne) {
    struct Case {
        std::vector<std::string> arguments;
        std::string summary;
    };
    const Case cases[] = {
        {{"--apply", "set.tsv", "--skip-locked"},
         "3 users, 2 entries changed, 0 already so, 1 user skipped\n"},
        {{"--network", "NetB", "--on", "--skip-locked"},
         "6 users, 5 entries changed, 0 already so, 1 user skipped\n"},
    };
    // Both at once: each waits its five seconds for user 2 beside the other.
    struct Running {
        std::unique_ptr<BoardDirectory> board;
        std::unique_ptr<LockHolder> holder;
        std::unique_ptr<ChildProgram> child;
        std::vector<UserSettings> before;
    };
    std::vector<Running> runs;
    for (const Case& c : cases) {
        Running& run = runs.emplace_back();
        run.board = std::make_unique<BoardDirectory>(everyValueBoard());
        run.before = everyUser(*run.board);
        writeWholeFile(run.board->root() + "/set.tsv",
                       "user\tconference\tlastRead\n1\t0\t1\n2\t0\t2\n3\t0\t3\n");
        const std::int64_t length = run.board->layout().recordLength();
        // Each holder lets go by itself: a holder started later also holds, by its fork, the
        // pipe through which an earlier one would be told to.
        run.holder = std::make_unique<LockHolder>(
            run.board->dataFile("USERS.SUP"), length, length, LockHolder::Mode::Exclusive,
            LockHolder::Kind::Posix, std::chrono::milliseconds(8000));
        ASSERT_TRUE(run.holder->holding());
        run.child = std::make_unique<ChildProgram>(
            ChildSetup{.directory = run.board->root(), .arguments = c.arguments});
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].arguments.front());
        ChildProgram& child = *runs[i].child;
        ASSERT_TRUE(child.waitForEnd());
        EXPECT_EQ(child.exitStatus(), 1);
        EXPECT_EQ(child.output(), cases[i].summary);
        EXPECT_EQ(child.errors(),
                  heldOpenBy(*runs[i].holder, runs[i].board->dataFile("USERS.SUP")) +
                      "veldor: user 2: record kept locked by another program; skipped\n");
        const std::vector<UserSettings> after = everyUser(*runs[i].board);
        EXPECT_EQ(after[1], runs[i].before[1]) << "the skipped user";
        EXPECT_NE(after[0], runs[i].before[0]);
        EXPECT_NE(after[2], runs[i].before[2]);
    }
}

}  // namespace
}  // namespace veldor::testing
