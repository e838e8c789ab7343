/*
 * Tests start-up against real files: each case lays out a temporary directory, makes it the
 * current one, runs startUp on a new session, then checks the session's fields or the error
 * thrown, and often the files left on disk. Boards come either from a BoardSpec or from raw bytes
 * where exact file lengths matter. The files must be in place before startUp runs, and the
 * directory object is declared before the session so that it outlives it.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/scripted_backend.h"
#include "testing/board_builder.h"

namespace veldor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::BoardDirectory;
using testing::BoardSpec;
using testing::readWholeFile;
using testing::ScopedWorkingDirectory;
using testing::TempDir;
using testing::writeWholeFile;

// A session on a scripted console, started up in `directory`.
struct StartedSession {
    // Constructing this only enters the directory. The test calls startUp itself, so it can set
    // session fields beforehand or catch what is thrown.
    explicit StartedSession(const std::string& directory) : cwd(directory) {}
    // The member order matters: the directory is entered first, the console needs the backend and
    // the session needs the console. Destruction runs in reverse, so the session goes before the
    // directory is left.
    ScopedWorkingDirectory cwd;
    ScriptedBackend backend;
    Console console{backend};
    Session session{console};
};

// startUp reports failure by throwing ProgramEnd. A normal return and an end that is not Fatal
// both give nullopt, so a comparison with an expected code fails for either.
std::optional<ErrorCode> startUpErrorIn(const std::string& directory) {
    StartedSession run(directory);
    try {
        startUp(run.session);
    } catch (const ProgramEnd& end) {
        if (end.kind == ProgramEnd::Kind::Fatal) return end.error;
    }
    return std::nullopt;
}

BoardSpec sampleBoard() {
    BoardSpec board;
    board.users = {{.name = "SYSOP", .lastCall = "01-02-93"}, {.name = "GUEST"}, {.name = "X"}};
    // The values sit at the edges: a 41-byte name that fills its field with no room for a zero
    // byte, a negative message number, and one close to the 32-bit limit of 2,147,483,647.
    board.conferences = {
        {.name = "Main Board", .highMessage = 2'000'000'000, .filler = 0x77},
        {.name = std::string(41, 'P'), .isPrivate = 2, .highMessage = -1},
        {.name = "Echo", .networkFlag = 1, .isPrivate = 1, .networkName = "FidoNet"},
    };
    board.fileAreaCount = 2;
    // The sizes must agree with the board above, three conferences and two file areas. Only one
    // settings record is given for the three users.
    UserSettings first = testing::emptySettings(3, 2);
    first.entry(1).lastRead = 123;
    board.settings = {first};
    return board;
}

TEST(StartUp, ReadsTheConfigurationCountsTheFilesAndLoadsTheConferenceTable) {
    const BoardDirectory board(sampleBoard());
    const std::vector<std::string> names{"USERS.DAT", "MCONF.DAT", "FAREA.DAT", "USERS.SUP"};
    std::vector<Bytes> before;
    // The bytes are taken before the session exists, so the comparison at the end covers all that
    // start-up does.
    for (const auto& name : names) before.push_back(readWholeFile(board.dataFile(name)));

    StartedSession run(board.root());
    Session& session = run.session;
    // Values that start-up must replace: the checks below expect 1 and 0, which would prove
    // nothing if the fields already held them.
    session.currentUser = 9;
    session.rowCounter = 4;
    startUp(session);

    EXPECT_EQ(session.dataPath, board.dataPath());
    EXPECT_EQ(session.userCount, 3);
    EXPECT_EQ(session.conferenceCount, 3);
    EXPECT_EQ(session.fileAreaCount, 2);
    EXPECT_EQ(session.currentUser, 1);
    EXPECT_EQ(session.rowCounter, 0);
    EXPECT_EQ(session.page.first, 1);

    // Stops the test if the table is short, before conference(1) to conference(3) index into it.
    // Conference numbers start at 1.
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
    // Ten bytes for each conference and two for each file area: 3 * 10 + 2 * 2 = 34.
    EXPECT_EQ(session.settingsLayout().recordLength(), 34);

    // Start-up writes nothing.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(readWholeFile(board.dataFile(names[i])), before[i]) << names[i];
    }
}

TEST(StartUp, FailsWithTheErrorOfEachMissingPiece) {
    struct Case {
        const char* what;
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
        // A new directory for each case, so the entry count below cannot include files from an
        // earlier one.
        const TempDir dir;
        if (c.config) writeWholeFile(dir.path() + "/VELDOR.CFG", *c.config);
        EXPECT_EQ(startUpErrorIn(dir.path()), c.error) << c.what;
        // Nothing is created on the way to the failure.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, c.config ? 1u : 0u) << c.what;
    }
}

TEST(StartUp, MissingHostFilesAreCreatedEmptyAndCountNothing) {
    const TempDir dir;
    fs::create_directory(dir.path() + "/board");
    // The path ends in a slash because file names are appended to it as it stands.
    testing::writeConfig(dir.path(), "Board", dir.path() + "/board/");

    StartedSession run(dir.path());
    startUp(run.session);
    EXPECT_EQ(run.session.userCount, 0);
    EXPECT_EQ(run.session.conferenceCount, 0);
    EXPECT_EQ(run.session.fileAreaCount, 0);
    EXPECT_TRUE(run.session.conferenceTable.empty());
    for (const char* name : {"USERS.DAT", "MCONF.DAT", "FAREA.DAT"}) {
        const std::string path = dir.path() + "/board/" + name;
        ASSERT_TRUE(fs::exists(path)) << name;
        EXPECT_EQ(fs::file_size(path), 0u) << name;
    }
    // Unlike the three host files, the settings file is not created by start-up.
    EXPECT_FALSE(fs::exists(dir.path() + "/board/USERS.SUP"));
}

TEST(StartUp, CountsDropPartialRecords) {
    struct Case {
        std::size_t users, conferences, fileAreas;  // file lengths in bytes
        std::int64_t userCount, conferenceCount, fileAreaCount;
    };
    // Users and conferences take 256 bytes a record, file areas 1280, and the division rounds
    // down: 1000 bytes of MCONF.DAT hold 3 conferences with 232 bytes left over, and 2559 bytes of
    // FAREA.DAT hold 1 area.
    const Case cases[] = {
        {255, 1000, 1279, 0, 3, 0},
        {511, 256, 1280, 1, 1, 1},
        {512, 255, 2560, 2, 0, 2},
        {0, 0, 2559, 0, 0, 1},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        // Filling with 0x41 makes each field predictable: letters A in the name, 0x4141 in a
        // 16-bit number and 0x41414141 in a 32-bit one.
        writeWholeFile(dir.path() + "/USERS.DAT", Bytes(c.users, 0x41));
        writeWholeFile(dir.path() + "/MCONF.DAT", Bytes(c.conferences, 0x41));
        writeWholeFile(dir.path() + "/FAREA.DAT", Bytes(c.fileAreas, 0x41));
        testing::writeConfig(dir.path(), "Board", dir.path() + "/");

        StartedSession run(dir.path());
        startUp(run.session);
        EXPECT_EQ(run.session.userCount, c.userCount) << c.users << " bytes";
        EXPECT_EQ(run.session.conferenceCount, c.conferenceCount) << c.conferences << " bytes";
        EXPECT_EQ(run.session.fileAreaCount, c.fileAreaCount) << c.fileAreas << " bytes";
        ASSERT_EQ(static_cast<std::int64_t>(run.session.conferenceTable.size()), c.conferenceCount);
        for (const auto& entry : run.session.conferenceTable) {
            EXPECT_EQ(entry.name, std::string(41, 'A'));  // a field with no zero byte
            EXPECT_EQ(entry.isPrivate, 0x4141);
            EXPECT_EQ(entry.highMessage, 0x41414141);
        }
    }
}

TEST(StartUp, ReadsTheConfigurationLinesAsWritten) {
    const TempDir dir;
    const std::string data = dir.path() + "/data/";
    fs::create_directory(data);
    // Two blank records: users are counted by file length, whatever the records hold. A path read
    // wrongly would not lead to this file, so the count of 2 confirms the path.
    writeWholeFile(data + "USERS.DAT", Bytes(2 * 256, 0));
    struct Case {
        const char* what;
        std::string config;
    };
    // Only the first two lines count. If the third were taken as the path, start-up would end with
    // PathNotFound.
    const Case cases[] = {
        {"CR LF", "Board\r\n" + data + "\r\n"},
        {"LF alone", "Board\n" + data + "\n"},
        {"no end to line 2", "Board\r\n" + data},
        {"a third line", "Board\r\n" + data + "\r\nno-such-dir/\r\nmore"},
    };
    for (const auto& c : cases) {
        writeWholeFile(dir.path() + "/VELDOR.CFG", c.config);
        StartedSession run(dir.path());
        startUp(run.session);
        EXPECT_EQ(run.session.dataPath, data) << c.what;
        EXPECT_EQ(run.session.userCount, 2) << c.what;
    }
}

TEST(StartUp, DataPathIsPutInFrontOfTheNamesVerbatim) {
    const TempDir dir;
    fs::create_directory(dir.path() + "/dirX");
    writeWholeFile(dir.path() + "/dirX/USERS.DAT", Bytes(3 * 256, 0));  // never reached
    // No slash after dirX, so the names run together as dirXUSERS.DAT beside the directory. The
    // three records inside it stay unread and the user count is 0.
    writeWholeFile(dir.path() + "/VELDOR.CFG", "Board\r\n" + dir.path() + "/dirX\r\n");

    StartedSession run(dir.path());
    startUp(run.session);
    EXPECT_EQ(run.session.userCount, 0);
    for (const char* name : {"dirXUSERS.DAT", "dirXMCONF.DAT", "dirXFAREA.DAT"}) {
        EXPECT_TRUE(fs::exists(dir.path() + "/" + name)) << name;
    }
    EXPECT_EQ(run.session.settingsFile().path, dir.path() + "/dirXUSERS.SUP");
}

TEST(StartUp, EmptyDataPathMeansTheCurrentDirectory) {
    const TempDir dir;
    writeWholeFile(dir.path() + "/USERS.DAT", Bytes(4 * 256, 0));
    writeWholeFile(dir.path() + "/MCONF.DAT", Bytes(256, 0));
    writeWholeFile(dir.path() + "/VELDOR.CFG", std::string("Board\r\n\r\n"));

    StartedSession run(dir.path());
    startUp(run.session);
    EXPECT_EQ(run.session.dataPath, "");
    EXPECT_EQ(run.session.userCount, 4);
    EXPECT_EQ(run.session.conferenceCount, 1);
    EXPECT_EQ(run.session.settingsFile().path, "USERS.SUP");
}

TEST(StartUp, LoadsMoreConferencesThanSixteenBitsCountAcrossReadBlocks) {
    // Past 32,767, the most a signed 16-bit counter can hold.
    constexpr std::int64_t kConferences = 40'000;
    BoardSpec plan;
    plan.users = {{.name = "ONE"}};
    plan.conferences.resize(kConferences);
    // Each record differs from its neighbours, so one skipped or repeated between blocks shows up.
    // The largest message number, 40,000 * 50,000 = 2,000,000,000, still fits in 32 bits.
    for (std::int64_t c = 1; c <= kConferences; ++c) {
        auto& conference = plan.conferences[c - 1];
        conference.name = "Conference " + std::to_string(c);
        conference.isPrivate = static_cast<std::int16_t>(c % 3);
        conference.highMessage = static_cast<std::int32_t>(c * 50'000);
    }
    plan.fileAreaCount = 1;
    const BoardDirectory board(plan);

    StartedSession run(board.root());
    startUp(run.session);
    ASSERT_EQ(run.session.conferenceCount, kConferences);
    ASSERT_EQ(static_cast<std::int64_t>(run.session.conferenceTable.size()), kConferences);
    for (std::int64_t c = 1; c <= kConferences; ++c) {
        const auto& entry = run.session.conference(c);
        // ASSERT stops at the first wrong entry, where EXPECT could report thousands.
        ASSERT_EQ(entry.name, "Conference " + std::to_string(c));
        ASSERT_EQ(entry.isPrivate, c % 3);
        ASSERT_EQ(entry.highMessage, c * 50'000);
    }
    // One file area adds the 2 bytes: 400,002 in all, far beyond 16 bits.
    EXPECT_EQ(run.session.settingsLayout().recordLength(), kConferences * 10 + 2);
}

}  // namespace
}  // namespace veldor
