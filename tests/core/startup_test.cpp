/*
 * Runs start-up on board directories built in temporary places and checks the session it fills,
 * the error it ends with and the files it leaves behind. Apart from the test that calls
 * loadConferenceTable directly, a test lays out its files, starts the program there through
 * ProgramRun, then reads the session or an error code. Whole boards come from BoardDirectory and a
 * plan; bare files under chosen names come from writeHostFiles. Where a test proves that nothing
 * was written, it must take the tree or the bytes before the run, or a change made by start-up
 * would be part of both sides.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/board_builder.h"
#include "testing/program_harness.h"
#include "testing/program_ending.h"

namespace veldor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::BoardDirectory;
using testing::BoardPlan;
using testing::readWholeFile;
using testing::ProgramRun;
using testing::TempDir;
using testing::writeWholeFile;

std::optional<ErrorCode> startUpErrorIn(const std::string& directory) {
    // A fresh run for each call, so no open file or session value carries over between cases. An
    // empty optional is unequal to any ErrorCode, so a start-up that yields no error fails the
    // callers' comparisons.
    ProgramRun run(directory);
    return testing::fatalErrorOf([&] { run.startUp(); });
}

BoardPlan sampleBoard() {
    BoardPlan board;
    board.users = {{.name = "SYSOP", .lastCall = "01-02-93"}, {.name = "GUEST"}, {.name = "X"}};
    // The values sit at the edges of their fields: a 41-character name fills its field with no
    // terminating zero, 2'000'000'000 and -1 need all four bytes read as signed, and isPrivate 2
    // shows that the number is kept as stored and not reduced to 0 or 1. The 0x77 filler would
    // show up in a field read at a wrong offset.
    board.conferences = {
        {.name = "Main Board", .highMessage = 2'000'000'000, .filler = 0x77},
        {.name = std::string(41, 'P'), .isPrivate = 2, .highMessage = -1},
        {.name = "Echo", .networkFlag = 1, .isPrivate = 1, .networkName = "FidoNet"},
    };
    board.fileAreaCount = 2;
    // One settings record for three users, so the settings file ends before the records of users 2
    // and 3.
    UserSettings first = testing::emptySettings(3, 2);
    first.entry(1).lastRead = 123;
    board.settings = {first};
    return board;
}

TEST(StartUp, ReadsTheConfigurationCountsTheFilesAndLoadsTheConferenceTable) {
    const BoardDirectory board(sampleBoard());
    const std::vector<std::string> names{"USERS.DAT", "MCONF.DAT", "FAREA.DAT", "USERS.SUP"};
    std::vector<Bytes> before;
    // Taken before start-up, in the order of `names`, for the byte comparison at the end of the
    // test.
    for (const auto& name : names) before.push_back(readWholeFile(board.dataFile(name)));

    ProgramRun run(board.root());
    Session& session = run.session;
    // A value start-up must replace: left at its default, the later check for 1 could pass without
    // start-up having set anything.
    session.currentUser = 9;
    run.startUp();

    EXPECT_EQ(session.dataPath, board.dataPath());
    EXPECT_EQ(session.userCount, 3);
    EXPECT_EQ(session.conferenceCount, 3);
    EXPECT_EQ(session.fileAreaCount, 2);
    EXPECT_EQ(session.currentUser, 1);
    EXPECT_EQ(session.page.first, 1);

    ASSERT_EQ(session.conferenceTable.size(), 3u);
    EXPECT_EQ(session.conference(1).name, "Main Board");
    EXPECT_EQ(session.conference(1).isPrivate, 0);
    EXPECT_EQ(session.conference(1).highMessage, 2'000'000'000);
    EXPECT_EQ(session.conference(2).name, std::string(41, 'P'));
    EXPECT_EQ(session.conference(2).isPrivate, 2);
    EXPECT_EQ(session.conference(2).highMessage, -1);
    EXPECT_EQ(session.conference(3).name, "Echo");
    EXPECT_EQ(session.conference(3).isPrivate, 1);

    // USERS.DAT and MCONF.DAT stay open as files 1 and 3; the settings file gets number 2.
    EXPECT_TRUE(session.files.isOpen(kUsersFile));
    EXPECT_TRUE(session.files.isOpen(kConferencesFile));
    EXPECT_EQ(session.files.freeFileNumber(), 2);
    EXPECT_EQ(session.settingsFile().path, board.dataFile("USERS.SUP"));
    // 3 conferences at 10 bytes and 2 file areas at 2 bytes: 30 + 4 = 34.
    EXPECT_EQ(session.settingsLayout().recordLength(), 34);

    // Start-up writes nothing.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(readWholeFile(board.dataFile(names[i])), before[i]) << names[i];
    }
}

// MCONF.DAT shorter than when it was counted (another program cut it between the count and the
// load): the records it still has load as they are, and those past its end as zero bytes, an
// empty name and message 0, as a read of them gives; the run goes on. The cut falls inside the
// second block of records, so the load stops part-way through what it reads from the file's
// pages and reads the rest.
TEST(StartUp, AConferenceFileShorterThanItsCountLoadsItsRecordsAndZerosForTheRest) {
    // Records are 256 bytes, so the file holds 300 * 256 = 76,800 bytes where the count promises
    // 153,600.
    constexpr std::int64_t kInFile = 300, kCounted = 600;
    BoardPlan plan;
    for (std::int64_t c = 1; c <= kInFile; ++c) {
        plan.conferences.push_back({.name = "Conference " + std::to_string(c),
                                    .isPrivate = static_cast<std::int16_t>(c % 2),
                                    .highMessage = static_cast<std::int32_t>(c)});
    }
    const BoardDirectory board(plan);
    FileTable files;
    files.openFile(board.dataFile("MCONF.DAT"), FileMode::Random, kConferencesFile,
                   kHostRecordLength, Access::ExistingReadOnly);
    ConferenceTable table;
    // Called directly, with the count passed by hand: a whole start-up would count the 300 records
    // really there, and the table would never be asked for more than the file has.
    loadConferenceTable(files, kConferencesFile, kCounted, table);

    ASSERT_EQ(table.size(), static_cast<std::size_t>(kCounted));
    // Conference numbers start at 1, so 300 is the last one read from the file and 301 the first
    // that must come out as zeros.
    for (std::int64_t c = 1; c <= kCounted; ++c) {
        const ConferenceTable::Entry entry = table[c];
        const bool inFile = c <= kInFile;
        EXPECT_EQ(entry.name, inFile ? "Conference " + std::to_string(c) : "") << c;
        EXPECT_EQ(entry.isPrivate, inFile ? c % 2 : 0) << c;
        EXPECT_EQ(entry.highMessage, inFile ? c : 0) << c;
    }
}

TEST(StartUp, FailsWithTheErrorOfEachMissingPiece) {
    struct Case {
        const char* what;
        // No value and an empty string are different cases: the first leaves no file and ends in
        // FileNotFound, the second writes a file of no bytes and ends in InputPastEndOfFile.
        std::optional<std::string> config;  // VELDOR.CFG's bytes; none: no file
        ErrorCode error;
    };
    const Case cases[] = {
        {"no VELDOR.CFG", std::nullopt, ErrorCode::FileNotFound},
        {"empty VELDOR.CFG", "", ErrorCode::InputPastEndOfFile},
        {"one line", "Board name\r\n", ErrorCode::InputPastEndOfFile},
        {"Ctrl+Z before line 2",
         "Board name\r\n\x1A"
         "data/\r\n",
         ErrorCode::InputPastEndOfFile},
        {"missing directory", "Board name\r\nno-such-dir/\r\n", ErrorCode::PathNotFound},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        if (c.config) writeWholeFile(dir.path() + "/VELDOR.CFG", *c.config);
        EXPECT_EQ(startUpErrorIn(dir.path()), c.error) << c.what;
        // Nothing is created on the way to the failure.
        std::size_t entries = 0;
        // Counts what is in the directory after the failure: the configuration file if the case
        // wrote one, otherwise nothing.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, c.config ? 1u : 0u) << c.what;
    }
}

TEST(StartUp, AMissingHostFileIsNotFoundAndNothingIsCreated) {
    for (const char* missing : {"FAREA.DAT", "USERS.DAT", "MCONF.DAT"}) {
        BoardPlan plan = sampleBoard();
        // With no USERS.SUP on the board to begin with, one created before the failure would show
        // as a difference between the trees.
        plan.writeSettingsFile = false;
        const BoardDirectory board(plan);
        fs::remove(board.dataFile(missing));
        const testing::FileTree before = testing::treeOf(board.root());
        EXPECT_EQ(startUpErrorIn(board.root()), ErrorCode::FileNotFound) << missing;
        EXPECT_EQ(testing::treeOf(board.root()), before)
            << missing << ": the tree afterwards\n"
            << testing::treeListing(testing::treeOf(board.root()));
    }
}

// The default plan gives host files that exist with no records. That is a board of zero users,
// conferences and file areas, not an error as a missing file is.
TEST(StartUp, AnEmptyHostFileCountsNothing) {
    BoardPlan plan;
    plan.writeSettingsFile = false;
    const BoardDirectory board(plan);
    ProgramRun run(board.root());
    run.startUp();
    EXPECT_EQ(run.session.userCount, 0);
    EXPECT_EQ(run.session.conferenceCount, 0);
    EXPECT_EQ(run.session.fileAreaCount, 0);
    EXPECT_TRUE(run.session.conferenceTable.empty());
    // USERS.SUP is created by the first settings read, not by start-up.
    EXPECT_FALSE(fs::exists(board.dataFile("USERS.SUP")));
}

// A DataPath that does not name the board's directory: without its trailing slash, written the
// DOS way, or naming a directory that holds no board. Each is reported as the first board file
// not found, and the directory tree is left exactly as it was.
TEST(StartUp, AWrongDataPathIsReportedAndLeavesEveryDirectoryAsItWas) {
    struct Case {
        const char* what;
        std::string dataPath;   // relative to the board's root, the current directory of the run
        bool absolute = false;  // the root put in front
    };
    // The path is joined to the file name as it stands, so "board" leads to boardUSERS.DAT and the
    // like. Backslashes are ordinary characters of a name here, not separators, and an empty path
    // looks in the board's root, where no host files lie.
    const Case cases[] = {
        {"no trailing slash", "board"},  {"no trailing slash, absolute", "/board", true},
        {"DOS path", "C:\\BBS\\DATA\\"}, {"DOS path, relative", "board\\"},
        {"another directory", "other/"}, {"the current directory", ""},
    };
    for (const Case& c : cases) {
        const BoardDirectory board(sampleBoard());
        // Must exist, so that "other/" fails for the files it lacks: a directory that is not there
        // gives PathNotFound instead, as the "missing directory" case above shows.
        fs::create_directory(board.root() + "/other");
        // Replaces the VELDOR.CFG that BoardDirectory wrote with the right path.
        testing::writeConfig(board.root(), "Board",
                             c.absolute ? board.root() + c.dataPath : c.dataPath);
        const testing::FileTree before = testing::treeOf(board.root());
        EXPECT_EQ(startUpErrorIn(board.root()), ErrorCode::FileNotFound) << c.what;
        EXPECT_EQ(testing::treeOf(board.root()), before)
            << c.what << ": the tree afterwards\n"
            << testing::treeListing(testing::treeOf(board.root()));
    }
}

// Writes the three host record files, USERS.DAT with `users` records, the others empty.
void writeHostFiles(const std::string& directory, std::size_t users,
                    const std::vector<std::string>& names = {"USERS.DAT", "MCONF.DAT",
                                                             "FAREA.DAT"}) {
    // 256 bytes to a record, so the file's length alone sets the user count: 2 users make 512
    // bytes.
    writeWholeFile(directory + "/" + names[0], Bytes(users * 256, 0));
    // One record of zeros, which is why the tests built on these files expect a conferenceCount of
    // 1.
    writeWholeFile(directory + "/" + names[1], Bytes(256, 0));
    writeWholeFile(directory + "/" + names[2], Bytes());
}

TEST(StartUp, ReadsTheConfigurationLinesAsWritten) {
    const TempDir dir;
    const std::string data = dir.path() + "/data/";
    fs::create_directory(data);
    writeHostFiles(data, 2);
    struct Case {
        const char* what;
        std::string config;
    };
    // Both lines end the same way within a case, and the last line may also end with the file. In
    // the last case the third line names a directory that does not exist: taken as the data path,
    // it would end the run in PathNotFound.
    const Case cases[] = {
        {"CR LF", "Board\r\n" + data + "\r\n"},
        {"LF alone", "Board\n" + data + "\n"},
        {"LF CR", "Board\n\r" + data + "\n\r"},
        {"no end to line 2", "Board\r\n" + data},
        {"a third line", "Board\r\n" + data + "\r\nno-such-dir/\r\nmore"},
    };
    for (const auto& c : cases) {
        writeWholeFile(dir.path() + "/VELDOR.CFG", c.config);
        ProgramRun run(dir.path());
        run.startUp();
        EXPECT_EQ(run.session.dataPath, data) << c.what;
        EXPECT_EQ(run.session.userCount, 2) << c.what;
    }
}

TEST(StartUp, DataPathIsPutInFrontOfTheNamesVerbatim) {
    const TempDir dir;
    fs::create_directory(dir.path() + "/dirX");
    // The two sets differ in their user count, so the count tells which was opened: 3 would mean a
    // slash was added after dirX, 5 that the path and the name were simply joined.
    writeHostFiles(dir.path() + "/dirX", 3);  // never reached
    writeHostFiles(dir.path(), 5, {"dirXUSERS.DAT", "dirXMCONF.DAT", "dirXFAREA.DAT"});
    writeWholeFile(dir.path() + "/VELDOR.CFG", "Board\r\n" + dir.path() + "/dirX\r\n");

    ProgramRun run(dir.path());
    run.startUp();
    EXPECT_EQ(run.session.userCount, 5);
    EXPECT_EQ(run.session.settingsFile().path, dir.path() + "/dirXUSERS.SUP");
}

TEST(StartUp, EmptyDataPathMeansTheCurrentDirectory) {
    const TempDir dir;
    writeHostFiles(dir.path(), 4);
    writeWholeFile(dir.path() + "/VELDOR.CFG", std::string("Board\r\n\r\n"));

    ProgramRun run(dir.path());
    run.startUp();
    EXPECT_EQ(run.session.dataPath, "");
    EXPECT_EQ(run.session.userCount, 4);
    EXPECT_EQ(run.session.conferenceCount, 1);
    EXPECT_EQ(run.session.settingsFile().path, "USERS.SUP");
}

TEST(StartUp, FindsTheConfigurationAndTheBoardFilesInAnyLetterCase) {
    const TempDir dir;
    fs::create_directory(dir.path() + "/Data");
    // No settings file is written here, yet its path is already settled after start-up: users.sup
    // in lower case beside users.dat, where the tests with USERS.DAT expect USERS.SUP.
    writeHostFiles(dir.path() + "/Data", 6, {"users.dat", "MConf.Dat", "farea.DAT"});
    writeWholeFile(dir.path() + "/veldor.cfg", "Board\r\n" + dir.path() + "/Data/\r\n");

    ProgramRun run(dir.path());
    run.startUp();
    EXPECT_EQ(run.session.userCount, 6);
    EXPECT_EQ(run.session.conferenceCount, 1);
    EXPECT_EQ(run.session.boardFiles.conferences, dir.path() + "/Data/MConf.Dat");
    EXPECT_EQ(run.session.settingsFile().path, dir.path() + "/Data/users.sup");
}

TEST(StartUp, TwoNamesThatDifferOnlyInCaseArePathFileAccessErrorsAndNothingIsWritten) {
    struct Case {
        const char* what;
        std::vector<std::string> extra;  // besides VELDOR.CFG and the upper-case board
        std::vector<std::string> remove;
    };
    // The upper-case file is removed, leaving two candidates of which neither is in upper case.
    // The USERS.SUP case shows that the settings name is looked up during start-up too, although
    // the file is not created there.
    const Case cases[] = {
        {"veldor.cfg and Veldor.Cfg", {"veldor.cfg", "Veldor.Cfg"}, {"VELDOR.CFG"}},
        {"users.dat and Users.dat", {"board/users.dat", "board/Users.dat"}, {"board/USERS.DAT"}},
        {"users.sup and Users.Sup", {"board/users.sup", "board/Users.Sup"}, {"board/USERS.SUP"}},
    };
    for (const Case& c : cases) {
        const BoardDirectory board(sampleBoard());
        for (const auto& name : c.remove) fs::remove(board.root() + "/" + name);
        // One record long, so the error cannot come from an empty file.
        for (const auto& name : c.extra) writeWholeFile(board.root() + "/" + name, Bytes(256, 1));
        const testing::FileTree before = testing::treeOf(board.root());
        EXPECT_EQ(startUpErrorIn(board.root()), ErrorCode::PathFileAccessError) << c.what;
        EXPECT_EQ(testing::treeOf(board.root()), before) << c.what;
    }
}

TEST(StartUp, LoadsMoreConferencesThanSixteenBitsCountAcrossReadBlocks) {
    // Above 32,767, the largest signed 16-bit number. The highest message stays within 32 bits:
    // 40,000 * 50,000 = 2,000,000,000, below 2,147,483,647.
    constexpr std::int64_t kConferences = 40'000;
    BoardPlan plan;
    plan.users = {{.name = "ONE"}};
    plan.conferences.resize(kConferences);
    for (std::int64_t c = 1; c <= kConferences; ++c) {
        auto& conference = plan.conferences[c - 1];
        conference.name = "Conference " + std::to_string(c);
        conference.isPrivate = static_cast<std::int16_t>(c % 3);
        conference.highMessage = static_cast<std::int32_t>(c * 50'000);
    }
    plan.fileAreaCount = 1;
    const BoardDirectory board(plan);

    ProgramRun run(board.root());
    run.startUp();
    ASSERT_EQ(run.session.conferenceCount, kConferences);
    // The size is asserted before the loop indexes the table, and the loop asserts too, so a wrong
    // load stops at its first bad conference instead of reporting thousands.
    ASSERT_EQ(static_cast<std::int64_t>(run.session.conferenceTable.size()), kConferences);
    for (std::int64_t c = 1; c <= kConferences; ++c) {
        const auto& entry = run.session.conference(c);
        ASSERT_EQ(entry.name, "Conference " + std::to_string(c));
        ASSERT_EQ(entry.isPrivate, c % 3);
        ASSERT_EQ(entry.highMessage, c * 50'000);
    }
    // 400,000 bytes of conference entries and 2 for the single file area: 400,002, far past what
    // 16 bits hold.
    EXPECT_EQ(run.session.settingsLayout().recordLength(), kConferences * 10 + 2);
}

}  // namespace
}  // namespace veldor
