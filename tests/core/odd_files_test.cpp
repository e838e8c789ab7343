// The whole program in-process on board files of odd shapes: partial last records, a settings
// file that ends inside a record or runs far past the board's users, thousands of file areas,
// files of 0 bytes and more conferences than 16 bits count. Each runs to the end of its keys
// without a fatal error, and wherever something is written the whole of USERS.SUP is compared
// with what it must hold: only the current user's record, at its offset, may change.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/host_records.h"
#include "testing/program_harness.h"
#include "testing/screen_text.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void appendBytes(const std::string& path, const Bytes& more) {
    Bytes bytes = readWholeFile(path);
    bytes.insert(bytes.end(), more.begin(), more.end());
    writeWholeFile(path, bytes);
}

// A copy of the whole file with user u's record replaced by `settings`.
Bytes withRecord(Bytes file, const SettingsLayout& layout, std::int64_t user,
                 const UserSettings& settings) {
    const Bytes record = encodeSettings(settings);
    const auto at = static_cast<std::size_t>(layout.recordOffset(user));
    if (file.size() < at + record.size()) file.resize(at + record.size(), 0);
    std::copy(record.begin(), record.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

// User u's record decoded from the bytes of a whole file (zeros past its end).
UserSettings recordIn(const Bytes& file, const SettingsLayout& layout, std::int64_t user) {
    Bytes record(static_cast<std::size_t>(layout.recordLength()), 0);
    const auto at = static_cast<std::size_t>(layout.recordOffset(user));
    for (std::size_t i = 0; i < record.size() && at + i < file.size(); ++i) {
        record[i] = file[at + i];
    }
    return decodeSettings(record, layout);
}

// Bytes that differ from place to place and are no pattern of the record layout.
Bytes noise(std::size_t length, unsigned seed) {
    Bytes bytes(length);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

TEST(OddFiles, PartialLastRecordsOfTheHostFilesAreNeitherCountedNorReached) {
    BoardPlan plan;
    plan.users = sampleUsers(2);
    plan.conferences = {
        {.name = "Main Board", .highMessage = 100},
        {.name = "Echo", .networkFlag = 1, .networkName = "Net1", .highMessage = 9}};
    plan.fileAreaCount = 1;
    plan.settings = {emptySettings(2, 1), emptySettings(2, 1)};
    ProgramHarness run(plan);
    // A third user and a third conference, each cut off after 200 bytes: the name of the one
    // and the network of the other lie inside the bytes that are there.
    const HostRecord ghostUser = encodeUserRecord({"Ghost", "09-09-99"});
    appendBytes(run.board.dataFile("USERS.DAT"), Bytes(ghostUser.begin(), ghostUser.begin() + 200));
    const HostRecord ghostConference = encodeConferenceRecord(
        {.name = "Ghost Echo", .networkFlag = 1, .networkName = "GhostNet", .highMessage = 5});
    appendBytes(run.board.dataFile("MCONF.DAT"),
                Bytes(ghostConference.begin(), ghostConference.begin() + 200));
    const Bytes users = readWholeFile(run.board.dataFile("USERS.DAT"));
    const Bytes conferences = readWholeFile(run.board.dataFile("MCONF.DAT"));
    const Bytes settings = run.board.settingsBytes();

    // The search, goto 3, conference 2 (index 3) and the arrows never reach the partial records.
    Keys keys;
    keys.key("s").line("ghost").key("g").line("3").key("c").line("2").down().down().key("n");
    ASSERT_TRUE(endsNormally(run.start(keys)));
    EXPECT_EQ(run.session.userCount, 2);
    EXPECT_EQ(run.session.conferenceCount, 2);
    EXPECT_EQ(run.session.currentUser, 1);
    EXPECT_TRUE(rowIs(run.screen(), 21, "  1 - Local"));
    EXPECT_TRUE(rowIs(run.screen(), 22, "  2 - Net1"));
    EXPECT_TRUE(rowIs(run.screen(), 24, " Network Number ([ENTER] to abort)? "));

    // A write lands in user 1's record of 22 bytes and nowhere else.
    ASSERT_TRUE(endsNormally(run.resume(ReEntry::Redraw, Keys().key("c").lines({"1", "y", "4"}))));
    UserSettings expected = emptySettings(2, 1);
    expected.entry(2) = {1, 0, 4, 0};
    EXPECT_EQ(run.board.settingsBytes(), withRecord(settings, run.board.layout(), 1, expected));
    EXPECT_EQ(readWholeFile(run.board.dataFile("USERS.DAT")), users);
    EXPECT_EQ(readWholeFile(run.board.dataFile("MCONF.DAT")), conferences);
}

TEST(OddFiles, SettingsFileEndingInsideARecordUsesTheBytesThereAndTheRestReadsAsZeros) {
    BoardPlan plan;
    plan.users = sampleUsers(2);
    plan.conferences = sampleConferences(3);
    plan.fileAreaCount = 1;  // records of 32 bytes
    UserSettings first = emptySettings(3, 1);
    first.entry(1) = {1, 0, 77, 3};
    first.fileAreaWords = {-9};
    Bytes file = encodeSettings(first);
    // User 2's record stops after 15 bytes: entry 1 whole, then queued, access and the low byte
    // of lastRead of entry 2.
    UserSettings second = emptySettings(3, 1);
    second.entry(1) = {1, 1, 4660, 9};
    second.entry(2) = {1, 1, 0x7777772A, 5};
    second.fileAreaWords = {12};
    const Bytes secondRecord = encodeSettings(second);
    file.insert(file.end(), secondRecord.begin(), secondRecord.begin() + 15);
    plan.rawSettings = file;
    ProgramHarness run(plan);

    ASSERT_TRUE(endsNormally(run.start(Keys().down())));
    const Screen& screen = run.screen();
    EXPECT_EQ(cellText(screen, 7, 7, 3), "Yes");   // entry 1: queued
    EXPECT_EQ(cellText(screen, 7, 44, 3), "Yes");  // access
    EXPECT_EQ(cellText(screen, 7, 70, 5), "4660 ");
    EXPECT_EQ(cellText(screen, 8, 7, 3), "Yes");  // entry 2: the bytes there, then zeros
    EXPECT_EQ(cellText(screen, 8, 44, 3), "Yes");
    EXPECT_EQ(cellText(screen, 8, 70, 3), "42 ");
    EXPECT_EQ(cellText(screen, 9, 7, 3), "No ");  // entry 3: nothing there
    EXPECT_EQ(cellText(screen, 9, 70, 2), "0 ");
    EXPECT_EQ(run.board.settingsBytes(), file) << "reading changed the file";

    // The next write makes the record whole: the 15 bytes as read, the rest from memory.
    ASSERT_TRUE(endsNormally(run.resume(ReEntry::Redraw, Keys().key("c").lines({"2", "", "8"}))));
    UserSettings expected = emptySettings(3, 1);
    expected.entry(1) = second.entry(1);
    expected.entry(2) = {1, 1, 0x2A, 0};
    expected.entry(3) = {1, 0, 8, 0};
    EXPECT_EQ(run.board.settingsBytes(), withRecord(file, run.board.layout(), 2, expected));
}

TEST(OddFiles, SettingsFileFarLongerThanTheBoardKeepsEveryByteBeyondTheWrittenRecords) {
    BoardPlan plan;
    plan.users = sampleUsers(2);
    plan.conferences = {
        {.name = "Main Board", .highMessage = 100},
        {.name = "Echo", .networkFlag = 1, .networkName = "Net1", .highMessage = 60},
        {.name = "Trading Post", .highMessage = 50}};
    plan.fileAreaCount = 2;  // records of 34 bytes
    // Two records of noise, then a megabyte more: records of users the board does not have, or
    // of another board's shape.
    const Bytes before = noise(1 << 20, 7);
    plan.rawSettings = before;
    ProgramHarness run(plan);
    const SettingsLayout& layout = run.board.layout();

    // User 1: conference 0 queued with pointer 3, then Net1 turned off. User 2: repaired.
    Keys keys;
    keys.key("c").lines({"0", "y", "3"}).key("n").lines({"2", "f"}).down().key("r").line("y");
    ASSERT_TRUE(endsNormally(run.start(keys)));

    UserSettings first = recordIn(before, layout, 1);
    first.entry(1).queued = 1;
    first.entry(1).lastRead = 3;
    first.entry(2).queued = 0;
    first.entry(2).access = 0;
    UserSettings second = recordIn(before, layout, 2);
    for (auto& entry : second.entries) entry = {};
    Bytes expected = withRecord(before, layout, 1, first);
    expected = withRecord(expected, layout, 2, second);
    const Bytes after = run.board.settingsBytes();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == expected) << "USERS.SUP differs from the two records written";
}

TEST(OddFiles, ThousandsOfFileAreasLengthenEveryRecordAndWritesStayExact) {
    constexpr std::int64_t kFileAreas = 5000;  // FAREA.DAT of 6,400,000 bytes
    BoardPlan plan;
    plan.users = sampleUsers(3);
    plan.conferences = {
        {.name = "Main Board", .highMessage = 100},
        {.name = "NetX Chat", .networkFlag = 1, .networkName = "NetX", .highMessage = 300},
        {.name = "NetX Sysops",
         .networkFlag = 1,
         .isPrivate = 1,
         .networkName = "NetX",
         .highMessage = 40}};
    plan.fileAreaCount = kFileAreas;
    const SettingsLayout layout{3, kFileAreas};
    const Bytes before = noise(static_cast<std::size_t>(3 * layout.recordLength()), 11);
    plan.rawSettings = before;
    ProgramHarness run(plan);
    EXPECT_EQ(run.board.layout().recordLength(), 30 + 2 * kFileAreas);

    // User 2: conference 0 with pointer 99, then NetX on with offset 10 and access granted.
    Keys keys;
    keys.down().key("c").lines({"0", "n", "99"}).key("n").lines({"2", "n", "10", "y"});
    ASSERT_TRUE(endsNormally(run.start(keys)));
    EXPECT_EQ(run.session.fileAreaCount, kFileAreas);

    UserSettings second = recordIn(before, layout, 2);
    second.entry(1).queued = 0;
    second.entry(1).lastRead = 99;
    second.entry(2) = {1, 0, 290, second.entry(2).auxWord};
    second.entry(3) = {1, 1, 30, second.entry(3).auxWord};
    const Bytes after = run.board.settingsBytes();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == withRecord(before, layout, 2, second))
        << "USERS.SUP differs from user 2's record written";
    EXPECT_TRUE(run.session.settings == second);  // reloaded after the pass
}

TEST(OddFiles, FilesOfZeroBytesRunAndWriteOnlyTheCurrentRecord) {
    struct Case {
        const char* name;
        bool users, conferences, fileAreas, settings;  // whether each file holds records
        Keys keys;
        std::int64_t recordLength;
        std::int64_t writtenUser;  // whose record the keys write, 0 for none
    };
    // Every command once, the arrows included; the Conference command writes conference 0 with
    // pointer 5 where there is one.
    Keys everything;
    everything.key("c")
        .lines({"0", "y", "5"})
        .key("n")
        .lines({"1", "n", "", ""})
        .key("r")
        .line("y");
    everything.key("g").line("1").key("s").line("x").up().down().left().right();
    const Case cases[] = {
        {"every file empty (records of 0 bytes)", false, false, false, false, everything, 0, 0},
        {"no users", false, true, true, true, everything, 22, 1},
        {"no conferences", true, false, true, true, everything, 2, 1},
        {"no file areas", true, true, false, true, everything, 20, 1},
        {"USERS.SUP empty, user 2 written", true, true, true, false,
         Keys().down().key("c").lines({"0", "y", "5"}), 22, 2},
    };
    for (const Case& c : cases) {
        BoardPlan plan;
        if (c.users) plan.users = sampleUsers(2);
        if (c.conferences) {
            plan.conferences = {{.name = "Main Board", .highMessage = 100},
                                {.name = "Trading Post", .highMessage = 50}};
        }
        plan.fileAreaCount = c.fileAreas ? 1 : 0;
        const SettingsLayout layout{static_cast<std::int64_t>(plan.conferences.size()),
                                    plan.fileAreaCount};
        ASSERT_EQ(layout.recordLength(), c.recordLength) << c.name;
        const Bytes before =
            c.settings ? noise(static_cast<std::size_t>(2 * c.recordLength), 3) : Bytes{};
        plan.rawSettings = before;
        ProgramHarness run(plan);
        for (const char* file : {"USERS.DAT", "MCONF.DAT", "FAREA.DAT", "USERS.SUP"}) {
            if (fs::file_size(run.board.dataFile(file)) == 0) continue;
            const bool wanted = std::string(file) == "USERS.DAT"   ? c.users
                                : std::string(file) == "MCONF.DAT" ? c.conferences
                                : std::string(file) == "FAREA.DAT" ? c.fileAreas
                                                                   : c.settings;
            ASSERT_TRUE(wanted) << c.name << ": " << file << " is not empty";
        }

        EXPECT_TRUE(endsNormally(run.start(c.keys))) << c.name;
        if (c.writtenUser == 0) {
            EXPECT_EQ(run.board.settingsBytes(), before) << c.name;
            continue;
        }
        // The written record: conference 0 queued with pointer 5 where there are conferences,
        // then the Network command turned "Local" on (pointer = highest message) and Repair
        // reset every entry, keeping the file-area words.
        UserSettings expected = recordIn(before, layout, c.writtenUser);
        if (c.keys == everything) {
            for (auto& entry : expected.entries) entry = {};
        } else {
            expected.entry(1) = {1, expected.entry(1).access, 5, expected.entry(1).auxWord};
        }
        EXPECT_EQ(run.board.settingsBytes(), withRecord(before, layout, c.writtenUser, expected))
            << c.name;
        EXPECT_EQ(run.session.currentUser, c.writtenUser) << c.name;
    }
}

TEST(OddFiles, MoreConferencesThanSixteenBitsCountArePagedWrittenAndPassedExactly) {
    constexpr std::int64_t kConferences = 40'000;  // records of 400,000 bytes
    BoardPlan plan;
    plan.users = sampleUsers(2);
    plan.conferences.resize(kConferences);
    const std::vector<std::int64_t> onHighNet = {32767, 32768, 32769, 40000};
    for (std::int64_t c = 1; c <= kConferences; ++c) {
        auto& conference = plan.conferences[static_cast<std::size_t>(c - 1)];
        conference.name = "Conference " + std::to_string(c);
        conference.highMessage = static_cast<std::int32_t>(c);
    }
    for (std::int64_t c : onHighNet) {
        auto& conference = plan.conferences[static_cast<std::size_t>(c - 1)];
        conference.networkFlag = 1;
        conference.networkName = "HighNet";
    }
    const SettingsLayout layout{kConferences, 0};
    const Bytes before = noise(static_cast<std::size_t>(2 * layout.recordLength()), 5);
    plan.rawSettings = before;
    ProgramHarness run(plan);

    // The last page, reached from the first by the left arrow: conferences 39988 to 39999.
    ASSERT_TRUE(endsNormally(run.start(Keys().left())));
    EXPECT_EQ(run.session.page.first, 39989);
    EXPECT_EQ(run.session.page.last, kConferences);
    EXPECT_EQ(cellText(run.screen(), 7, 1, 6), " 39988");
    EXPECT_EQ(cellText(run.screen(), 18, 1, 6), " 39999");
    EXPECT_EQ(cellText(run.screen(), 18, 14, 16), "Conference 40000");

    // User 2: conferences 39999 and 32767 (indices 40000 and 32768) from the dialog, then
    // HighNet on with offset 0.
    Keys keys;
    keys.down().key("c").lines({"39999", "y", "7"}).key("c").lines({"32767", "n", "1"});
    keys.key("n").lines({"2", "n", "0", ""});
    ASSERT_TRUE(endsNormally(run.resume(ReEntry::Redraw, keys)));
    UserSettings second = recordIn(before, layout, 2);
    second.entry(40000).queued = 1;
    second.entry(40000).lastRead = 7;
    second.entry(32768).queued = 0;
    second.entry(32768).lastRead = 1;
    for (std::int64_t c : onHighNet) {
        second.entry(c) = {1, 0, static_cast<std::int32_t>(c), second.entry(c).auxWord};
    }
    const Bytes after = run.board.settingsBytes();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == withRecord(before, layout, 2, second))
        << "USERS.SUP differs from user 2's record written";
    EXPECT_TRUE(run.session.settings == second);
}

TEST(OddFiles, SpecialFilesInPlaceOfTheBoardFilesEndInAClearReport) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const std::string& path)> make;
        Keys keys;
        ErrorCode error;
    };
    const auto fifo = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); };
    const auto directory = [](const std::string& path) { fs::create_directory(path); };
    const auto loop = [](const std::string& path) { fs::create_symlink(path, path); };
    const Case cases[] = {
        // Opened read/write without waiting for a writer; a positioned read of a pipe fails.
        {"USERS.SUP a FIFO", "USERS.SUP", fifo, {}, ErrorCode::PathFileAccessError},
        {"USERS.SUP a symbolic link to itself",
         "USERS.SUP",
         loop,
         {},
         ErrorCode::PathFileAccessError},
        {"USERS.DAT a directory", "USERS.DAT", directory, {}, ErrorCode::PathFileAccessError},
        {"FAREA.DAT a directory", "FAREA.DAT", directory, {}, ErrorCode::PathFileAccessError},
        // The host record files are opened only when they are regular files.
        {"MCONF.DAT a FIFO", "MCONF.DAT", fifo, {}, ErrorCode::PathFileAccessError},
        {"FAREA.DAT a FIFO", "FAREA.DAT", fifo, {}, ErrorCode::PathFileAccessError},
    };
    for (const Case& c : cases) {
        BoardPlan plan;
        plan.users = sampleUsers(1);
        plan.conferences = {{.name = "Main Board", .highMessage = 100}};
        plan.fileAreaCount = 1;
        ProgramHarness run(plan);
        const std::string path = run.board.dataFile(c.file);
        fs::remove(path);
        c.make(path);
        const ProgramEnd end = run.start(c.keys);
        EXPECT_EQ(end.kind, ProgramEnd::Kind::Fatal) << c.name;
        EXPECT_EQ(static_cast<int>(end.error), static_cast<int>(c.error))
            << c.name << ": " << errorReportLine(end);
    }
}

}  // namespace
}  // namespace veldor::testing
