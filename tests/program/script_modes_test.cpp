// The built program's modes for scripts, run as a script runs them: what they print, the exit
// statuses, which files they leave as they were, and --config for every mode.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bulk/network_batch.h"
#include "bulk/report_writer.h"
#include "core/startup.h"
#include "data/host_records.h"
#include "program/case_twins.h"
#include "program/every_value_board.h"
#include "program/program_child.h"
#include "program/program_pane.h"
#include "program/sparse_files.h"
#include "testing/board_builder.h"
#include "testing/case_name.h"
#include "testing/hostile_files.h"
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

constexpr std::int64_t kUsers = 5;

// Five users over four conferences (NetA twice, one of them private; NetB; Local), one file
// area; only users 1 to 3 have a record in USERS.SUP.
BoardPlan scriptBoard() {
    BoardPlan board;
    board.users = numberedUsers(kUsers, "");
    board.conferences = twoNetworkConferences();
    board.fileAreaCount = 1;
    for (int u = 1; u <= 3; ++u) {
        UserSettings settings = emptySettings(4, 1);
        for (std::int64_t c = 1; c <= 4; ++c) {
            settings.entry(c) = {static_cast<std::int16_t>(u), 0, static_cast<std::int32_t>(c * 3),
                                 static_cast<std::int16_t>(-u)};
        }
        settings.fileAreaWords[0] = static_cast<std::int16_t>(100 + u);
        board.settings.push_back(settings);
    }
    return board;
}

ChildRun runIn(const BoardDirectory& board, std::vector<std::string> arguments,
               std::vector<std::pair<int, rlim_t>> limits = {}) {
    return runToEnd({.directory = board.root(),
                     .arguments = std::move(arguments),
                     .limits = std::move(limits)});
}

// USERS.SUP as the library's own batch leaves a twin of the board.
std::vector<std::uint8_t> batchOnTwin(const BoardPlan& plan, const std::string& network,
                                      const NetworkChange& change, UserSpan users) {
    BoardDirectory twin(plan);
    Board board;
    openBoard(board, twin.root() + "/VELDOR.CFG");
    BatchCounts counts;
    runNetworkBatch(board, {scanNetworks(board, network).members, change, users, false}, counts);
    return twin.settingsBytes();
}

TEST(NetworkMode, ChangesTheBoardAsTheBatchDoesAndPrintsOneSummaryLine) {
    const BoardPlan plan = scriptBoard();
    struct Case {
        std::vector<std::string> arguments;
        std::string network;
        NetworkChange change;
        UserSpan users;
        std::string summary;
    };
    const Case cases[] = {
        {{"--network", "NetA", "--on", "--offset", "10", "--grant"},
         "NetA",
         {true, 10, true},
         {1, kUsers},
         "5 users, 10 entries changed, 0 already so\n"},
        {{"--network=NetB", "--off", "--users", "2-"},
         "NetB",
         {false, 0, false},
         {2, kUsers},
         "4 users, 2 entries changed, 2 already so\n"},
        {{"--network", "Local", "--on", "--users", "4"},
         "Local",
         {true, 0, false},
         {4, 4},
         "1 user, 1 entry changed, 0 already so\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.network);
        const BoardDirectory board(plan);
        const ChildRun run = runIn(board, c.arguments);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.summary);
        EXPECT_EQ(run.errors, "");  // no progress bar when standard error is not a terminal
        EXPECT_EQ(board.settingsBytes(), batchOnTwin(plan, c.network, c.change, c.users));
    }
}

// --keep-read queues a network (and grants its private conferences) for everyone without
// marking a message read: of every record, only the queued and access words of the network's
// entries change; each pointer byte, and every byte else, is as it was (zeros where the file
// held nothing), the extremes of every field and a record the file ends inside included.
TEST(NetworkMode, KeepReadQueuesAndGrantsLeavingEveryPointerByteAsItWas) {
    using namespace every_value;
    const BoardDirectory board(everyValueBoard());
    std::vector<std::uint8_t> before = board.settingsBytes();
    const ChildRun run = runIn(board, {"--network", "NetA", "--on", "--keep-read", "--grant"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::vector<std::uint8_t> after = board.settingsBytes();
    const SettingsLayout layout{kConferences, kFileAreas};
    const auto recordLength = static_cast<std::size_t>(layout.recordLength());
    ASSERT_EQ(after.size(), recordLength * every_value::kUsers) << "a record for every user";
    before.resize(after.size());
    // Conferences 1 and 2 (indices 2 and 3) are NetA's; the second is private.
    for (std::size_t at = 0; at < after.size(); ++at) {
        const std::size_t inRecord = at % recordLength;
        const auto index = static_cast<std::int64_t>(inRecord / kConferenceEntryLength) + 1;
        const std::size_t inEntry = inRecord % kConferenceEntryLength;
        const bool netA =
            inRecord < kConferences * kConferenceEntryLength && (index == 2 || index == 3);
        SCOPED_TRACE("user " + std::to_string(at / recordLength + 1) + ", byte " +
                     std::to_string(inRecord));
        if (!netA || inEntry >= 4) {
            EXPECT_EQ(after[at], before[at]);
        } else {
            // queued 1, then access 1 on the private conference, 0 on the other, low byte first.
            const std::uint8_t expected[] = {1, 0, static_cast<std::uint8_t>(index == 3), 0};
            EXPECT_EQ(after[at], expected[inEntry]);
        }
    }
}

TEST(ScriptModes, WhatIsNotOnTheBoardIsRefusedWithStatusTwoAndNothingWritten) {
    struct Case {
        std::vector<std::string> arguments;
        std::string errors;
    };
    const Case cases[] = {
        {{"--network", "NETA", "--on"},
         "veldor: no conference is on the network 'NETA'; the networks are 'Local', 'NetA', "
         "'NetB'\n"},
        {{"--network", "", "--off"},
         "veldor: no conference is on the network ''; the networks are 'Local', 'NetA', 'NetB'\n"},
        {{"--network", "NetA", "--on", "--users", "6-"},
         "veldor: no user in the range '6-': the board has 5 users\n"},
        {{"--report", "--users", "9"}, "veldor: no user in the range '9': the board has 5 users\n"},
        {{"--report", "--network", "NETA"},
         "veldor: no conference is on the network 'NETA'; the networks are 'Local', 'NetA', "
         "'NetB'\n"},
        {{"--network", "NetA"},
         "veldor: option '--network' needs '--on' or '--off' (see 'veldor --help')\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errors);
        BoardPlan plan = scriptBoard();
        plan.writeSettingsFile = false;  // a run that reached the settings would create it
        const BoardDirectory board(plan);
        const auto before = treeOf(board.root());
        const ChildRun run = runIn(board, c.arguments);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(treeOf(board.root()), before) << treeListing(treeOf(board.root()));
    }
}

TEST(NetworksMode, ListsTheNetworksAsNetworkTakesThemAndWritesNothing) {
    BoardPlan plan = scriptBoard();
    plan.writeSettingsFile = false;
    const BoardDirectory board(plan);
    const auto before = treeOf(board.root());
    const ChildRun run = runIn(board, {"--networks"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Local\t1\nNetA\t2\nNetB\t1\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(treeOf(board.root()), before) << treeListing(treeOf(board.root()));

    // Each name it lists is one --network finds.
    const ChildRun change = runIn(board, {"--network", "NetA", "--on", "--dry-run"});
    EXPECT_EQ(change.status, 0);
    EXPECT_EQ(change.output, "5 users, 10 entries would change, 0 already so\n");

    std::filesystem::remove(board.dataFile("MCONF.DAT"));
    const ChildRun missing = runIn(board, {"--networks"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "");
    EXPECT_EQ(missing.errors, "veldor: " + board.dataFile("MCONF.DAT") +
                                  ": No such file or directory\nveldor: the data directory '" +
                                  board.dataPath() +
                                  "' holds FAREA.DAT and USERS.DAT but no "
                                  "MCONF.DAT\n");
}

TEST(ScriptModes, AResultWithNowhereToGoFailsWithStatusOneAndSaysSo) {
    const std::vector<std::string> cases[] = {
        {"--report"}, {"--networks"}, {"--network", "NetA", "--on"}, {"--help"}, {"--version"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front());
        const BoardDirectory board(scriptBoard());
        const auto before = treeOf(board.root());
        // Standard output closed: it is opened on /dev/null, so that no board file takes its
        // number, and the run fails before it opens anything.
        const ChildRun closed = runToEnd(
            {.directory = board.root(), .arguments = arguments, .closedDescriptor = STDOUT_FILENO});
        ASSERT_TRUE(closed.ended);
        EXPECT_EQ(closed.status, 1);
        EXPECT_EQ(closed.errors, "veldor: standard output: Bad file descriptor\n");
        EXPECT_EQ(treeOf(board.root()), before) << treeListing(treeOf(board.root()));
    }
}

// Standard output a device that refuses every write, as /dev/full, of the test's own: every
// mode ends with status 1 and says so, a change of the board after doing it.
TEST(ScriptModes, AResultThatCannotBeWrittenFailsWithStatusOneAndSaysSo) {
    const std::vector<std::string> cases[] = {
        {"--report"}, {"--networks"}, {"--network", "NetA", "--on"}, {"--apply", "changes.txt"},
        {"--help"},   {"--version"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front());
        const BoardDirectory board(scriptBoard());
        {
            std::ofstream text(board.root() + "/changes.txt");
            text << "user\tconference\tqueued\n1\t0\t0\n";
        }
        const std::string full = board.root() + "/full";
        const std::string noDevice = makeOwnDevice(full, Device::Full);
        if (!noDevice.empty()) GTEST_SKIP() << noDevice;
        std::vector<std::string> shell = {"sh", "-c",
                                          "cd \"$1\" && shift && \"$0\" \"$@\" 2>&1 >full;"
                                          " echo \"status $?\"",
                                          VELDOR_BINARY, board.root()};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        const auto before = board.settingsBytes();
        const ProcessResult result = runProcess(shell);
        EXPECT_EQ(result.output, "veldor: standard output: No space left on device\nstatus 1\n");
        if (arguments.front() == "--network" || arguments.front() == "--apply") {
            EXPECT_NE(board.settingsBytes(), before) << "the change is made before its summary";
        }
    }
}

// Run as root on a board whose files are another user's, the USERS.SUP that a run creates is the
// board's too, so that the board can go on writing its own settings.
TEST(ScriptModes, ANewSettingsFileGetsTheOwnerGroupAndModeOfTheUsersFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may make a file another user's; as an ordinary user the "
                        "file is the user's own, as the numbered files' tests show";
    }
    const uid_t boardUser = 4321;
    const gid_t boardGroup = 8765;
    for (const bool onTheScreen : {false, true}) {
        SCOPED_TRACE(onTheScreen ? "the screen" : "--network");
        BoardPlan plan = scriptBoard();
        plan.writeSettingsFile = false;
        const BoardDirectory board(plan);
        for (const char* name : {"USERS.DAT", "MCONF.DAT", "FAREA.DAT"}) {
            ASSERT_EQ(::chown(board.dataFile(name).c_str(), boardUser, boardGroup), 0);
        }
        ASSERT_EQ(::chmod(board.dataFile("USERS.DAT").c_str(), 0754), 0);
        // The screen creates it at its first write, a Conference command.
        const ChildRun run =
            onTheScreen ? runToEnd({.directory = board.root(), .keys = "c0\ry\r\rq"})
                        : runIn(board, std::vector<std::string>{"--network", "NetA", "--on"});
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 0) << run.errors;
        struct stat status {};
        ASSERT_EQ(::stat(board.dataFile("USERS.SUP").c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, boardUser);
        EXPECT_EQ(status.st_gid, boardGroup);
        EXPECT_EQ(status.st_mode & 07777, 0644u) << "the bits of USERS.DAT without execute";
        if (!onTheScreen) {
            EXPECT_EQ(board.settingsBytes(),
                      batchOnTwin(plan, "NetA", {true, 0, false}, {1, kUsers}));
        }
    }
}

TEST(ScriptModes, ADryRunAndAReportLeaveEveryFileAsItWas) {
    struct Case {
        std::vector<std::string> arguments;
        bool settingsFile;
        std::string output;  // empty: the report, compared with the library's
    };
    const Case cases[] = {
        {{"--network", "NetA", "--on", "--grant", "--dry-run"},
         true,
         "5 users, 10 entries would change, 0 already so\n"},
        {{"--network", "NetA", "--on", "--dry-run"},
         false,
         "5 users, 10 entries would change, 0 already so\n"},
        {{"--report"}, true, ""},
        {{"--report", "--users", "3-"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + (c.settingsFile ? " with" : " without") + " USERS.SUP");
        BoardPlan plan = scriptBoard();
        plan.writeSettingsFile = c.settingsFile;
        const BoardDirectory board(plan);
        const auto before = treeOf(board.root());
        const ChildRun run = runIn(board, c.arguments);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        if (!c.output.empty()) {
            EXPECT_EQ(run.output, c.output);
        } else {
            Board opened;
            openBoard(opened, board.root() + "/VELDOR.CFG");
            std::string expected;
            runSettingsReport(opened,
                              c.arguments.size() > 1 ? UserSpan{3, kUsers} : UserSpan{1, kUsers},
                              [&](std::string_view piece) {
                                  expected += piece;
                                  return true;
                              });
            EXPECT_EQ(run.output, expected);
        }
        EXPECT_EQ(treeOf(board.root()), before) << treeListing(treeOf(board.root()));
    }
}

// On a board without USERS.SUP, nothing that only looks creates it: the screen's start, its
// moves, pages, searches and redraws, the reports, the listing and every dry run read every
// record as zeros and leave the board's directory as it was.
TEST(ScriptModes, NoLookCreatesAMissingSettingsFile) {
    BoardPlan plan = scriptBoard();
    plan.writeSettingsFile = false;
    const TempDir elsewhere;
    const std::string text = elsewhere.path() + "/settings.txt";
    {
        const BoardDirectory twin(scriptBoard());
        std::ofstream(text) << runIn(twin, {"--report"}).output;
    }
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string keys;
        std::string output;  // empty: not looked at
    };
    const Case cases[] = {
        {"the screen, Q", {}, "q", ""},
        {"the screen, moves, pages, G and S", {}, "\x1b[B\x1b[C\x1b[D\x1b[Ag3\rsUser 2\rq", ""},
        {"the screen, abandoned C, R and N", {}, "c\rr\rn\rq", ""},
        {"--report", {"--report"}, "", ""},
        {"--report --network", {"--report", "--network", "NetA"}, "", ""},
        {"--networks", {"--networks"}, "", "Local\t1\nNetA\t2\nNetB\t1\n"},
        {"--network --on --dry-run",
         {"--network", "NetA", "--on", "--dry-run"},
         "",
         "5 users, 10 entries would change, 0 already so\n"},
        {"--network --off --dry-run",
         {"--network", "NetA", "--off", "--dry-run"},
         "",
         "5 users, 0 entries would change, 10 already so\n"},
        {"--apply FILE --dry-run",
         {"--apply", text, "--dry-run"},
         "",
         "5 users, 12 entries would change, 8 already so\n"},
        {"--apply - --dry-run", {"--apply", "-", "--dry-run"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoardDirectory board(plan);
        const auto before = treeOf(board.root());
        std::string keys = c.keys;
        if (c.arguments.size() > 1 && c.arguments[1] == "-") {
            std::ifstream in(text);
            keys.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const ChildRun run =
            runToEnd({.directory = board.root(), .arguments = c.arguments, .keys = keys});
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        if (!c.output.empty()) {
            EXPECT_EQ(run.output, c.output);
        }
        EXPECT_EQ(treeOf(board.root()), before) << treeListing(treeOf(board.root()));
    }
}

TEST(ScriptModes, ConfigNamesTheConfigurationFileForEveryModeAndTheScreen) {
    // The configuration lies in a directory of its own and names the data directory relative to
    // the current directory, as it stays.
    BoardPlan plan = scriptBoard();
    const BoardDirectory board(plan);
    std::filesystem::create_directory(board.root() + "/etc");
    writeConfig(board.root() + "/etc", "Other", "board/");
    std::filesystem::rename(board.root() + "/etc/VELDOR.CFG", board.root() + "/etc/main.cfg");
    std::filesystem::remove(board.root() + "/VELDOR.CFG");

    const ChildRun report = runIn(board, {"--config", "etc/main.cfg", "--report"});
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(std::count(report.output.begin(), report.output.end(), '\n'), 1 + kUsers * 4);

    // A name that is not there is looked for as DOS looks: in any letter case, in its directory.
    const ChildRun network =
        runIn(board, {"--config=etc/MAIN.CFG", "--network", "NetB", "--on", "--dry-run"});
    EXPECT_EQ(network.status, 0);
    EXPECT_EQ(network.output, "5 users, 5 entries would change, 0 already so\n");

    // The screen: with its input at an end at once it only starts up, and reports nothing.
    const ChildRun screen = runIn(board, {"--config", "etc/main.cfg"});
    EXPECT_EQ(screen.status, 0);
    EXPECT_EQ(screen.output.find("module VELDOR20"), std::string::npos) << screen.output;

    // Without the option, VELDOR.CFG is looked for in the current directory, which has none.
    const ChildRun missing = runIn(board, {"--report"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "");
    EXPECT_NE(missing.errors.find("VELDOR.CFG"), std::string::npos) << missing.errors;
    const ChildRun screenMissing = runIn(board, {});
    EXPECT_NE(screenMissing.output.find("File not found in module VELDOR20"), std::string::npos);

    // A data directory written with an escape sequence is named without letting it through.
    writeConfig(board.root(), "Other", "no\x1b[2Jwhere/");
    const ChildRun escaped = runIn(board, {"--report"});
    EXPECT_EQ(escaped.status, 1);
    // Its first line is the failure; the advice after it, on the relative directory, quotes
    // the line as safely.
    EXPECT_EQ(escaped.errors.substr(0, escaped.errors.find('\n') + 1),
              "veldor: no\u2190[2Jwhere/: No such file or directory\n");
    EXPECT_NE(escaped.errors.find("line 2 of VELDOR.CFG, 'no\u2190[2Jwhere/', is relative"),
              std::string::npos)
        << escaped.errors;
    EXPECT_EQ(escaped.errors.find('\x1b'), std::string::npos) << escaped.errors;
}

TEST(ScriptModes, AFileThatFailsEndsTheRunWithStatusOneNamingTheFileAndTheReason) {
    const BoardPlan plan = scriptBoard();
    {
        SCOPED_TRACE("USERS.SUP is a directory");
        BoardPlan withoutFile = plan;
        withoutFile.writeSettingsFile = false;
        const BoardDirectory board(withoutFile);
        std::filesystem::create_directory(board.dataFile("USERS.SUP"));
        struct Case {
            std::vector<std::string> arguments;
            std::string reason;
        };
        // The change opens it for writing, the report for reading alone, where only a regular
        // file is taken.
        const Case cases[] = {{{"--network", "NetA", "--on"}, "Is a directory"},
                              {{"--report"}, "not a regular file"}};
        for (const Case& c : cases) {
            const ChildRun run = runIn(board, c.arguments);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.errors,
                      "veldor: " + board.dataFile("USERS.SUP") + ": " + c.reason + "\n");
            EXPECT_EQ(run.output, "");
        }
    }
    {
        SCOPED_TRACE("two files answer to USERS.DAT");
        const BoardDirectory board(plan);
        std::filesystem::rename(board.dataFile("USERS.DAT"), board.dataFile("users.dat"));
        std::filesystem::copy_file(board.dataFile("users.dat"), board.dataFile("Users.dat"));
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--report"}, std::vector<std::string>{"--networks"}}) {
            const ChildRun run = runIn(board, arguments);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, "");
            EXPECT_TRUE(
                isTwinRefusal(run.errors, board.dataFile("USERS.DAT"), {"Users.dat", "users.dat"}))
                << run.errors;
        }
    }
    {
        SCOPED_TRACE("USERS.SUP is a link to a device that keeps nothing, or a FIFO");
        const BoardDirectory board(plan);
        std::filesystem::remove(board.dataFile("USERS.SUP"));
        makeDeviceOrFifo(board.root() + "/null", Device::Null);
        std::filesystem::create_symlink(board.root() + "/null", board.dataFile("USERS.SUP"));
        // Refused at the open: no user was looked at, and no summary says so.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--network", "NetA", "--on"},
              std::vector<std::string>{"--network", "NetA", "--off", "--dry-run"},
              std::vector<std::string>{"--report"}}) {
            const ChildRun run = runIn(board, arguments);
            EXPECT_EQ(run.status, 1) << arguments.back();
            EXPECT_EQ(run.errors,
                      "veldor: " + board.dataFile("USERS.SUP") + ": not a regular file\n")
                << arguments.back();
            EXPECT_EQ(run.output, "") << arguments.back();
        }
    }
    {
        SCOPED_TRACE("USERS.SUP may not grow");
        const BoardDirectory board(plan);
        const auto before = board.settingsBytes();
        // Users 4 and 5 lie past the end: their records cannot be written. (Nor could a
        // journal, which is longer: the run writes none.)
        const ChildRun run = runIn(board, {"--network", "NetB", "--on", "--no-journal"},
                                   {{RLIMIT_FSIZE, static_cast<rlim_t>(before.size())}});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "veldor: " + board.dataFile("USERS.SUP") + ": File too large\n");
        EXPECT_EQ(run.output, "3 of 5 users, 3 entries changed, 0 already so\n");
        const auto after = board.settingsBytes();
        ASSERT_EQ(after.size(), before.size());  // no part of user 4's record
        EXPECT_EQ(after, batchOnTwin(plan, "NetB", {true, 0, false}, {1, 3}));
    }
}

// A stop signal ends --network and --apply alike after the user in progress, with the summary
// of what was done: each mode on its own board, waiting at user 3's record that another program
// keeps when the signal comes, users 1 and 2 done.
struct StopCase {
    const char* mode;
    BoardPlan (*plan)();
    std::vector<std::string> arguments;
    std::string setText;  // set.tsv, for --apply
    std::string summary;
    // What users 1 and 2 hold afterwards, as the mode leaves them.
    void (*checkDone)(const BoardDirectory& board, const BoardPlan& plan);
};

std::ostream& operator<<(std::ostream& out, const StopCase& c) {
    return out << c.mode;
}

class StopSignal : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSignal, EndsTheRunAfterTheUserInProgressWithItsSummary) {
    const StopCase& c = GetParam();
    const BoardPlan plan = c.plan();
    const auto users = static_cast<std::int64_t>(plan.users.size());
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const BoardDirectory board(plan);
        std::vector<UserSettings> before;
        for (std::int64_t u = 1; u <= users; ++u) before.push_back(board.settingsOf(u));
        if (!c.setText.empty()) writeWholeFile(board.root() + "/set.tsv", c.setText);
        // Another program keeps user 3's record: the run waits there, users 1 and 2 done.
        const std::int64_t length = board.layout().recordLength();
        LockHolder holder(board.dataFile("USERS.SUP"), 2 * length, length,
                          LockHolder::Mode::Exclusive);
        ASSERT_TRUE(holder.holding());
        ChildProgram child({.directory = board.root(), .arguments = c.arguments});
        ASSERT_TRUE(waitUntil([&] { return board.settingsOf(2) != before[1]; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(child.sendSignal(signal));
        ASSERT_TRUE(child.waitForEnd());
        EXPECT_EQ(child.signal(), signal) << "exit status " << child.exitStatus();
        EXPECT_EQ(child.output(), c.summary);
        EXPECT_EQ(child.errors(), heldOpenBy(holder, board.dataFile("USERS.SUP")));
        c.checkDone(board, plan);
        for (std::int64_t u = 3; u <= users; ++u) {
            EXPECT_EQ(board.settingsOf(u), before[u - 1]) << "user " << u;
        }
    }
}

std::string lastReadOfEveryUser() {
    std::string text = "user\tconference\tlastRead\n";
    for (std::int64_t u = 1; u <= every_value::kUsers; ++u) {
        text += std::to_string(u) + "\t0\t12345\n";
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    ScriptModes, StopSignal,
    ::testing::Values(StopCase{"network",
                               scriptBoard,
                               {"--network", "NetA", "--on"},
                               "",
                               "2 of 5 users, 4 entries changed, 0 already so\n",
                               [](const BoardDirectory& board, const BoardPlan& plan) {
                                   const std::vector<std::uint8_t> changedTwin =
                                       batchOnTwin(plan, "NetA", {true, 0, false}, {1, kUsers});
                                   const std::int64_t length = board.layout().recordLength();
                                   const std::size_t done = static_cast<std::size_t>(2 * length);
                                   const auto after = board.settingsBytes();
                                   ASSERT_EQ(after.size(), static_cast<std::size_t>(3 * length));
                                   EXPECT_TRUE(std::equal(after.begin(), after.begin() + done,
                                                          changedTwin.begin()));
                               }},
                      StopCase{"apply",
                               everyValueBoard,
                               {"--apply", "set.tsv"},
                               lastReadOfEveryUser(),
                               "2 of 6 users, 2 entries changed, 0 already so\n",
                               [](const BoardDirectory& board, const BoardPlan&) {
                                   for (std::int64_t u = 1; u <= 2; ++u) {
                                       EXPECT_EQ(board.settingsOf(u).entry(1).lastRead, 12345)
                                           << "user " << u;
                                   }
                               }}),
    NamedBy<&StopCase::mode>());

// A stop signal that the parent left ignored (SIGHUP under nohup, SIGINT for a job started in
// the background by a script) stays ignored: the run goes on to its end as if nothing came.
TEST(NetworkMode, AStopSignalTheParentIgnoredDoesNotStopTheRun) {
    const BoardPlan plan = scriptBoard();
    const BoardDirectory twin(plan);
    const ChildRun whole = runIn(twin, {"--network", "NetA", "--on"});
    ASSERT_EQ(whole.status, 0) << whole.errors;
    for (const int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const BoardDirectory board(plan);
        const UserSettings second = board.settingsOf(2);
        // Another program keeps user 3's record for a moment: the signal comes while the run
        // waits there, users 1 and 2 done.
        const std::int64_t length = board.layout().recordLength();
        LockHolder holder(board.dataFile("USERS.SUP"), 2 * length, length,
                          LockHolder::Mode::Exclusive);
        ASSERT_TRUE(holder.holding());
        ChildProgram child({.directory = board.root(),
                            .arguments = {"--network", "NetA", "--on"},
                            .ignoredSignals = {signal}});
        ASSERT_TRUE(waitUntil([&] { return board.settingsOf(2) != second; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(child.sendSignal(signal));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string held = heldOpenBy(holder, board.dataFile("USERS.SUP"));
        holder.release();
        ASSERT_TRUE(child.waitForEnd());
        EXPECT_EQ(child.signal(), 0);
        EXPECT_EQ(child.exitStatus(), 0) << child.errors();
        EXPECT_EQ(child.output(), whole.output);
        EXPECT_EQ(child.errors(), held);
        EXPECT_EQ(board.settingsBytes(), twin.settingsBytes());
    }
}

TEST(ScriptModes, ARecordKeptLockedByAnotherProgramIsWaitedForThenRefused) {
    const BoardPlan plan = scriptBoard();
    struct Case {
        std::vector<std::string> arguments;
        LockHolder::Mode held;
        int status;
        std::string output;  // for the network change
    };
    const Case cases[] = {
        // The report reads beside a reader; a writer keeps it out.
        {{"--report"}, LockHolder::Mode::Shared, 0, ""},
        {{"--report"}, LockHolder::Mode::Exclusive, 1, ""},
        {{"--network", "NetB", "--on", "--dry-run"},
         LockHolder::Mode::Exclusive,
         1,
         "1 of 5 users, 1 entry would change, 0 already so\n"},
        {{"--network", "NetB", "--on"},
         LockHolder::Mode::Shared,
         1,
         "1 of 5 users, 1 entry changed, 0 already so\n"},
    };
    // All at once: each refused run waits its five seconds beside the others.
    struct Running {
        std::unique_ptr<BoardDirectory> board;
        std::unique_ptr<LockHolder> holder;
        std::unique_ptr<ChildProgram> child;
    };
    std::vector<Running> runs;
    for (const Case& c : cases) {
        Running& run = runs.emplace_back();
        run.board = std::make_unique<BoardDirectory>(plan);
        const std::int64_t length = run.board->layout().recordLength();
        // Each holder lets go by itself: a holder started later also holds, by its fork, the
        // pipe through which an earlier one would be told to.
        run.holder =
            std::make_unique<LockHolder>(run.board->dataFile("USERS.SUP"), length, length, c.held,
                                         LockHolder::Kind::Posix, std::chrono::milliseconds(8000));
        ASSERT_TRUE(run.holder->holding());
        run.child = std::make_unique<ChildProgram>(
            ChildSetup{.directory = run.board->root(), .arguments = c.arguments});
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.arguments.back() + (c.held == LockHolder::Mode::Shared
                                               ? " beside a reader"
                                               : " beside a writer"));
        ChildProgram& child = *runs[i].child;
        ASSERT_TRUE(child.waitForEnd());
        EXPECT_EQ(child.exitStatus(), c.status);
        if (c.status == 0) {
            EXPECT_EQ(child.errors(), "");
            continue;
        }
        // A run that writes names the holder before it waits.
        const bool writes = c.arguments.back() != "--dry-run" && c.arguments[0] != "--report";
        EXPECT_EQ(child.errors(),
                  (writes ? heldOpenBy(*runs[i].holder, runs[i].board->dataFile("USERS.SUP"))
                          : std::string()) +
                      "veldor: " + runs[i].board->dataFile("USERS.SUP") +
                      ": a record is kept locked by another program\n");
        if (!c.output.empty()) {
            EXPECT_EQ(child.output(), c.output);
        }
    }
}

TEST(NetworkMode, AProgressBarOnATerminalIsDrawnInPlaceAndClearedAtTheEnd) {
    const BoardPlan plan = scriptBoard();
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "on a terminal" : "on a pipe");
        const BoardDirectory board(plan);
        const std::int64_t length = board.layout().recordLength();
        // User 2 is kept for a moment: the run lasts long enough for the bar to be drawn.
        LockHolder holder(board.dataFile("USERS.SUP"), length, length, LockHolder::Mode::Exclusive,
                          LockHolder::Kind::Posix, std::chrono::milliseconds(400));
        ASSERT_TRUE(holder.holding());
        ChildRun run = runToEnd({.directory = board.root(),
                                       .arguments = {"--network", "NetA", "--off"},
                                       .errorsOnTerminal = terminal});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "5 users, 6 entries changed, 4 already so\n");
        std::string held = heldOpenBy(holder, board.dataFile("USERS.SUP"));
        if (!terminal) {
            EXPECT_EQ(run.errors, held);
            continue;
        }
        held.insert(held.size() - 1, "\r");  // the terminal's line end
        ASSERT_EQ(run.errors.substr(0, held.size()), held);
        run.errors.erase(0, held.size());
        const std::string erase = "\r\x1b[K";
        EXPECT_NE(run.errors.find(erase + "["), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("/5 users  "), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find('\n'), std::string::npos) << "the bar keeps to its line";
        ASSERT_GE(run.errors.size(), erase.size());
        EXPECT_EQ(run.errors.substr(run.errors.size() - erase.size()), erase) << "not cleared";
    }
}

constexpr std::int64_t kPerNetwork = 200;
constexpr std::int64_t kBusyUsers = 24;

// The text that sets NetA of a twoNetworkBoard as turning it on with offset 5 does: conference
// index 2 + i for even i (the report's conference 1 + i), last read 5 below its highest message
// 1000 + i.
std::string netAOnText() {
    std::string text = "user\tconference\tqueued\taccess\tlastRead\n";
    for (std::int64_t u = 1; u <= kBusyUsers; ++u) {
        for (std::int64_t i = 0; i < 2 * kPerNetwork; i += 2) {
            text += std::to_string(u) + "\t" + std::to_string(1 + i) + "\t1\t0\t" +
                    std::to_string(1000 + i - 5) + "\n";
        }
    }
    return text;
}

TEST(ScriptModes, RunBesideTheScreensNetworkCommandOnAnotherNetworkOfTheSameUsersLosingNothing) {
    const BoardPlan plan = twoNetworkBoard(kBusyUsers, kPerNetwork, 2);
    // Both set NetA as turning it on with offset 5 does.
    const std::vector<std::string> commands[] = {
        {"--network", "NetA", "--on", "--offset", "5"},
        {"--apply", "netA.tsv"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front());
        const BoardDirectory board(plan);
        writeWholeFile(board.root() + "/netA.tsv", netAOnText());
        // The screen: NetB (entry 3 of its list) on with offset 7 for every user in turn, then Q.
        std::string keys;
        for (std::int64_t u = 1; u <= kBusyUsers; ++u) {
            keys += "n3\rn\r7\rn\r";
            if (u < kBusyUsers) keys += "\x1b[B";
        }
        keys += "q";
        ChildProgram screen({.directory = board.root(), .keys = keys});
        // Meanwhile the command line sets NetA for every user, again and again, so that its
        // passes meet the screen's at one user after another.
        int passes = 0;
        for (;;) {
            const ChildRun run = runIn(board, command);
            ASSERT_EQ(run.status, 0) << run.errors;
            ++passes;
            siginfo_t ended{};  // looked at, not reaped: waitForEnd reaps it
            if (::waitid(P_PID, static_cast<id_t>(screen.pid()), &ended,
                         WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid != 0) {
                break;
            }
            ASSERT_LT(passes, 2000) << "the screen did not finish";
        }
        ASSERT_TRUE(screen.waitForEnd());
        EXPECT_EQ(screen.exitStatus(), 0);
        // One more pass: the screen may have ended before the last pass began.
        ASSERT_EQ(runIn(board, command).status, 0);

        std::int64_t lost[2] = {0, 0};
        for (std::int64_t u = 1; u <= kBusyUsers; ++u) {
            const UserSettings before = plan.settings[u - 1];
            const UserSettings after = board.settingsOf(u);
            EXPECT_EQ(after.entry(1), before.entry(1)) << "the local conference of user " << u;
            EXPECT_EQ(after.fileAreaWords, before.fileAreaWords) << "user " << u;
            const auto missed = entriesMissed(before, after, kPerNetwork, 5, 7);
            lost[0] += missed[0];
            lost[1] += missed[1];
        }
        EXPECT_EQ(lost[0], 0) << "entries of NetA lost, " << passes << " command-line passes";
        EXPECT_EQ(lost[1], 0) << "entries of NetB lost, " << passes << " command-line passes";
    }
}

TEST(ScriptModes, AConferenceFileTooLargeForTheMachinesMemoryIsOutOfMemoryAtOnce) {
    // Four times the machine's memory in records (a hole, costing no disk).
    const std::int64_t conferences =
        static_cast<std::int64_t>(4 * physicalMemory() / kHostRecordLength);
    const BoardDirectory board(scriptBoard());
    if (!lengthenSparse(board.dataFile("MCONF.DAT"), conferences * kHostRecordLength)) {
        GTEST_SKIP() << "the file system of the temporary directory holds no file of "
                     << conferences * kHostRecordLength << " bytes";
    }
    const auto before = fileStatesOf(board.root());
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--network", "NetA", "--on"},
          std::vector<std::string>{"--report"}}) {
        SCOPED_TRACE(arguments.front());
        const ChildRun run =
            runToEnd({.directory = board.root(), .arguments = arguments}, std::chrono::seconds(20));
        ASSERT_TRUE(run.ended) << "it did not end at once";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "veldor: Out of memory\n");
    }
    EXPECT_EQ(fileStatesOf(board.root()), before);
}

TEST(NetworkMode, AStopSignalEndsALongScanOfTheConferencesAtOnce) {
    // 1 GiB of MCONF.DAT, a hole but for the last record, which is on the network: seconds of
    // reading before the first user.
    constexpr std::int64_t kConferences = std::int64_t{4} << 20;
    const BoardDirectory board(scriptBoard());
    const std::string path = board.dataFile("MCONF.DAT");
    const ConferencePlan last{.name = "Far Away", .networkFlag = 1, .networkName = "FarNet"};
    if (!lengthenSparse(path, kConferences * kHostRecordLength) ||
        !writeAt(path, (kConferences - 1) * kHostRecordLength, encodeConferenceRecord(last))) {
        GTEST_SKIP() << "the file system of the temporary directory holds no file of "
                     << kConferences * kHostRecordLength << " bytes";
    }
    const auto before = fileStatesOf(board.root());
    ChildProgram child({.directory = board.root(), .arguments = {"--network", "FarNet", "--on"}});
    // Once it is reading, well before the scan could be done.
    ASSERT_TRUE(waitUntil([&] { return bytesReadBy(child.pid()) > 32 * (1 << 20); },
                          std::chrono::milliseconds(10000)));
    ASSERT_TRUE(child.sendSignal(SIGTERM));
    ASSERT_TRUE(child.waitForEnd(std::chrono::seconds(2))) << "the scan went on";
    EXPECT_EQ(child.signal(), SIGTERM);
    EXPECT_EQ(child.output(), "0 of 5 users, 0 entries changed, 0 already so\n");
    EXPECT_EQ(fileStatesOf(board.root()), before);
}

}  // namespace
}  // namespace veldor::testing
