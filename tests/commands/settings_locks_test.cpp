// The settings record locks in the commands: a record another process holds makes a command
// wait, then end with "Permission denied" having written nothing, or go on as soon as the
// holder lets go; the locks cover exactly the user's record; every write holds an exclusive
// lock on the record, and a read a shared one.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/conference_command.h"
#include "commands/network_command.h"
#include "testing/lock_holder.h"
#include "testing/program_ending.h"
#include "testing/program_harness.h"

namespace veldor {
namespace {

using namespace std::chrono_literals;
using testing::BoardPlan;
using testing::LockHolder;
using testing::ProgramHarness;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kConferences = 3;
constexpr std::int64_t kFileAreas = 1;

BoardPlan lockBoard() {
    BoardPlan board;
    board.users = testing::numberedUsers(3);
    board.conferences = {
        {.name = "Main Board", .highMessage = 100},
        {.name = "Echo A", .networkFlag = 1, .networkName = "NetA", .highMessage = 50},
        {.name = "Echo B", .networkFlag = 1, .networkName = "NetA", .highMessage = 70},
    };
    board.fileAreaCount = kFileAreas;
    const UserSettings some =
        testing::settingsWith(kConferences, kFileAreas, {{1, {0, 0, 7, 3}}}, {9});
    board.settings = {some, some, some};
    return board;
}

// User 2's account on the screen, settings loaded.
struct UserTwo : ProgramHarness {
    UserTwo() : ProgramHarness(lockBoard()) {
        startUp();
        session.currentUser = 2;
        showAccount();
    }
    std::int64_t recordOffset(std::int64_t user) const { return board.layout().recordOffset(user); }
    std::int64_t recordLength() const { return board.layout().recordLength(); }
    std::string settingsPath() const { return board.dataFile("USERS.SUP"); }

    // Runs the command on typed lines: the error that ended the program inside it, if any.
    std::optional<ErrorCode> run(ReEntry (*command)(Session&),
                                 const std::vector<std::string>& lines) {
        type(testing::Keys().lines(lines));
        return testing::fatalErrorOf([&] { command(session); });
    }
};

// The Conference command's answers: conference 0 queued, pointer 42.
const std::vector<std::string> kConferenceLines = {"0", "y", "42"};

TEST(SettingsLocks, AConferenceChangeWaitsForTheRecordThenEndsWithPermissionDenied) {
    UserTwo harness;
    const auto before = harness.settingsBytes();
    // The board reading user 2's record: even a shared lock keeps a write out.
    LockHolder board(harness.settingsPath(), harness.recordOffset(2), harness.recordLength(),
                     LockHolder::Mode::Shared);
    ASSERT_TRUE(board.holding());
    const auto start = Clock::now();
    EXPECT_EQ(harness.run(conferenceCommand, kConferenceLines), ErrorCode::PermissionDenied);
    EXPECT_GE(Clock::now() - start, 5s) << "it did not wait five seconds";
    EXPECT_EQ(harness.settingsBytes(), before) << "something was written";
}

TEST(SettingsLocks, AConferenceChangeGoesOnWhenTheHolderLetsGoWithinFiveSeconds) {
    for (const auto kind : {LockHolder::Kind::Posix, LockHolder::Kind::OpenFileDescription}) {
        const char* what = kind == LockHolder::Kind::Posix ? "POSIX lock" : "OFD lock";
        UserTwo harness;
        const auto before = harness.settingsBytes();
        LockHolder other(harness.settingsPath(), harness.recordOffset(2), harness.recordLength(),
                         LockHolder::Mode::Exclusive, kind, 1500ms);
        ASSERT_TRUE(other.holding()) << what;
        EXPECT_EQ(harness.run(conferenceCommand, kConferenceLines), std::nullopt) << what;
        EXPECT_GE(Clock::now() - other.heldSince(), 1500ms)
            << what << ": it did not wait for the lock";
        EXPECT_EQ(harness.settingsBytes(),
                  testing::withEntry(before, harness.board.layout(), 2, 1, {1, 0, 42, 3}))
            << what;
    }
}

TEST(SettingsLocks, ALoadWaitsForAWriterButNotForAReader) {
    UserTwo harness;
    {
        LockHolder reader(harness.settingsPath(), 0, 3 * harness.recordLength(),
                          LockHolder::Mode::Shared);
        ASSERT_TRUE(reader.holding());
        loadUserSettings(harness.session);  // would end with Permission denied if it waited
    }
    LockHolder writer(harness.settingsPath(), harness.recordOffset(2), harness.recordLength(),
                      LockHolder::Mode::Exclusive, LockHolder::Kind::Posix, 1000ms);
    ASSERT_TRUE(writer.holding());
    loadUserSettings(harness.session);
    EXPECT_GE(Clock::now() - writer.heldSince(), 1000ms) << "it did not wait for the writer";
    EXPECT_EQ(harness.session.settings, harness.board.settingsOf(2));
}

TEST(SettingsLocks, TheLocksCoverExactlyTheUsersRecord) {
    UserTwo harness;
    const std::int64_t length = harness.recordLength();
    // Every byte up to user 2's record and every byte after it, held for good.
    LockHolder before(harness.settingsPath(), 0, harness.recordOffset(2),
                      LockHolder::Mode::Exclusive);
    LockHolder after(harness.settingsPath(), harness.recordOffset(3), 1000 * length,
                     LockHolder::Mode::Exclusive);
    ASSERT_TRUE(before.holding());
    ASSERT_TRUE(after.holding());
    EXPECT_EQ(harness.run(conferenceCommand, kConferenceLines), std::nullopt);
    EXPECT_EQ(harness.run(networkCommand, {"2", "f"}), std::nullopt);
    loadUserSettings(harness.session);
    EXPECT_EQ(harness.session.settings.entry(1), (ConferenceEntry{1, 0, 42, 3}));
}

// The lock another open of the file would run into on `length` bytes from `offset`: F_WRLCK,
// F_RDLCK, or F_UNLCK when none is there.
short lockFoundOn(const std::string& path, std::int64_t offset, std::int64_t length) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = offset;
    probe.l_len = length;
    const bool asked = descriptor >= 0 && ::fcntl(descriptor, F_OFD_GETLK, &probe) == 0;
    if (descriptor >= 0) ::close(descriptor);
    return asked ? probe.l_type : -1;
}

TEST(SettingsLocks, EveryWriteOfACommandHoldsAnExclusiveLockOnTheRecord) {
    UserTwo harness;
    const std::string path = harness.settingsPath();
    const std::int64_t offset = harness.recordOffset(2), length = harness.recordLength();
    int writes = 0;
    harness.session.files.setWriteObserver(
        [&](const std::string& name, std::int64_t at, std::size_t written) {
            if (name != path) return;
            ++writes;
            // Only entries are written, but the lock is on the whole record.
            EXPECT_GE(at, offset);
            EXPECT_LE(at + static_cast<std::int64_t>(written), offset + length);
            EXPECT_EQ(lockFoundOn(path, offset, length), F_WRLCK) << "write " << writes;
            EXPECT_EQ(lockFoundOn(path, offset, 1), F_WRLCK) << "the record's first byte";
            EXPECT_EQ(lockFoundOn(path, offset + length - 1, 1), F_WRLCK) << "its last byte";
            EXPECT_EQ(lockFoundOn(path, offset - 1, 1), F_UNLCK) << "the byte before it";
            EXPECT_EQ(lockFoundOn(path, offset + length, 1), F_UNLCK) << "the byte after it";
        });
    EXPECT_EQ(harness.run(conferenceCommand, kConferenceLines), std::nullopt);
    EXPECT_EQ(harness.run(networkCommand, {"2", "n", "1", "n"}), std::nullopt);
    EXPECT_EQ(writes, 3);
    // Closing the file let go of every lock.
    EXPECT_EQ(lockFoundOn(path, 0, 0), F_UNLCK);
}

}  // namespace
}  // namespace veldor
