// Record locks on a real file: two opens of one process conflict as two processes do, another
// process's POSIX and open file description locks are seen and see ours, a busy range is
// tried again until its holder lets go or the limit passes, the wait can be ended, and a
// closed file's locks are gone even while something else still holds the open file.

#include "system/record_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "system/numbered_files.h"
#include "system/program_end.h"
#include "testing/lock_holder.h"

namespace veldor {
namespace {

using namespace std::chrono_literals;
using testing::LockHolder;

// A file of 100 bytes in a fresh temporary directory, removed afterwards.
class LockFile {
  public:
    LockFile() {
        std::string pattern = std::filesystem::temp_directory_path() / "veldor-lock-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory_ = pattern;
        path_ = directory_ + "/USERS.SUP";
        const int descriptor = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0 || ::ftruncate(descriptor, 100) != 0) std::abort();
        ::close(descriptor);
    }
    ~LockFile() { std::filesystem::remove_all(directory_); }
    const std::string& path() const { return path_; }
    int open(int flags = O_RDWR) const { return ::open(path_.c_str(), flags | O_CLOEXEC); }

  private:
    std::string directory_, path_;
};

struct Range {
    std::int64_t offset, length;
    LockMode mode;
};

TEST(RecordLocks, TwoOpensOfOneProcessConflictAsTwoProcessesDo) {
    struct Case {
        const char* what;
        Range first, second;
        LockOutcome outcome;  // of the second lock
    };
    const Case cases[] = {
        {"shared beside shared",
         {0, 10, LockMode::Shared},
         {0, 10, LockMode::Shared},
         LockOutcome::Locked},
        {"exclusive over shared",
         {0, 10, LockMode::Shared},
         {5, 10, LockMode::Exclusive},
         LockOutcome::Busy},
        {"shared over exclusive",
         {0, 10, LockMode::Exclusive},
         {0, 10, LockMode::Shared},
         LockOutcome::Busy},
        {"one byte in common",
         {0, 10, LockMode::Exclusive},
         {9, 10, LockMode::Exclusive},
         LockOutcome::Busy},
        {"the next record",
         {0, 10, LockMode::Exclusive},
         {10, 10, LockMode::Exclusive},
         LockOutcome::Locked},
        {"the record before",
         {10, 10, LockMode::Exclusive},
         {0, 10, LockMode::Exclusive},
         LockOutcome::Locked},
        {"beyond the end of the file",
         {200, 10, LockMode::Exclusive},
         {205, 10, LockMode::Exclusive},
         LockOutcome::Busy},
        {"a length of 0 locks nothing",
         {0, 100, LockMode::Exclusive},
         {0, 0, LockMode::Exclusive},
         LockOutcome::Locked},
    };
    for (const Case& c : cases) {
        const LockFile file;
        const int first = file.open();
        const int second = file.open();
        ASSERT_GE(first, 0);
        ASSERT_GE(second, 0);
        EXPECT_EQ(tryLockRange(first, c.first.offset, c.first.length, c.first.mode),
                  LockOutcome::Locked)
            << c.what;
        EXPECT_EQ(tryLockRange(second, c.second.offset, c.second.length, c.second.mode), c.outcome)
            << c.what;
        // Closing the first open lets go of its lock.
        ::close(first);
        EXPECT_EQ(tryLockRange(second, c.second.offset, c.second.length, c.second.mode),
                  LockOutcome::Locked)
            << c.what << ", after the first open was closed";
        ::close(second);
    }
}

TEST(RecordLocks, AnotherProcessesLocksAreSeenAndSeeOurs) {
    for (const auto kind : {LockHolder::Kind::Posix, LockHolder::Kind::OpenFileDescription}) {
        const char* what = kind == LockHolder::Kind::Posix ? "POSIX lock" : "OFD lock";
        const LockFile file;
        {
            const int descriptor = file.open();
            LockHolder reader(file.path(), 20, 10, LockHolder::Mode::Shared, kind);
            ASSERT_TRUE(reader.holding()) << what;
            EXPECT_EQ(tryLockRange(descriptor, 20, 10, LockMode::Shared), LockOutcome::Locked)
                << what;
            EXPECT_EQ(tryLockRange(descriptor, 25, 10, LockMode::Exclusive), LockOutcome::Busy)
                << what;
            ::close(descriptor);
        }
        {
            const int descriptor = file.open();
            LockHolder writer(file.path(), 20, 10, LockHolder::Mode::Exclusive, kind);
            ASSERT_TRUE(writer.holding()) << what;
            EXPECT_EQ(tryLockRange(descriptor, 0, 21, LockMode::Shared), LockOutcome::Busy) << what;
            EXPECT_EQ(tryLockRange(descriptor, 30, 10, LockMode::Exclusive), LockOutcome::Locked)
                << what;
            ::close(descriptor);
        }
        // Our locks keep the other process from taking a lock that conflicts with them.
        const int descriptor = file.open();
        EXPECT_EQ(tryLockRange(descriptor, 50, 10, LockMode::Exclusive), LockOutcome::Locked);
        EXPECT_FALSE(LockHolder(file.path(), 55, 1, LockHolder::Mode::Shared, kind).holding())
            << what;
        EXPECT_TRUE(LockHolder(file.path(), 60, 1, LockHolder::Mode::Exclusive, kind).holding())
            << what;
        ::close(descriptor);
    }
}

TEST(RecordLocks, ALockTheOpensAccessDoesNotAllowFails) {
    const LockFile file;
    const int readOnly = file.open(O_RDONLY);
    const int writeOnly = file.open(O_WRONLY);
    ASSERT_GE(readOnly, 0);
    ASSERT_GE(writeOnly, 0);
    EXPECT_EQ(tryLockRange(readOnly, 0, 10, LockMode::Exclusive), LockOutcome::Failed);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(tryLockRange(writeOnly, 0, 10, LockMode::Shared), LockOutcome::Failed);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(tryLockRange(readOnly, 0, 10, LockMode::Shared), LockOutcome::Locked);
    EXPECT_EQ(tryLockRange(writeOnly, 20, 10, LockMode::Exclusive), LockOutcome::Locked);
    ::close(readOnly);
    ::close(writeOnly);
}

TEST(RecordLocks, ABusyRangeIsTriedAgainUntilItsHolderLetsGoOrTheLimitPasses) {
    struct Case {
        const char* what;
        std::chrono::milliseconds holdFor;  // negative: until the end of the case
        std::chrono::milliseconds limit;
        LockOutcome outcome;
    };
    const Case cases[] = {
        {"let go within the limit", 300ms, 5000ms, LockOutcome::Locked},
        {"held past the limit", -1ms, 300ms, LockOutcome::Busy},
    };
    for (const Case& c : cases) {
        const LockFile file;
        LockHolder holder(file.path(), 0, 10, LockHolder::Mode::Exclusive, LockHolder::Kind::Posix,
                          c.holdFor);
        ASSERT_TRUE(holder.holding()) << c.what;
        const int descriptor = file.open();
        int pauses = 0;
        const LockWait wait{.limit = c.limit, .beforePause = [&] { ++pauses; }};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(lockRange(descriptor, 0, 10, LockMode::Shared, wait), c.outcome) << c.what;
        const auto end = std::chrono::steady_clock::now();
        // It waited (for the holder, from when it took the lock, or the whole limit, from the
        // first try), pausing between tries.
        if (c.outcome == LockOutcome::Locked) {
            EXPECT_GE(end - holder.heldSince(), c.holdFor) << c.what;
        } else {
            EXPECT_GE(end - start, c.limit) << c.what;
        }
        EXPECT_GT(pauses, 1) << c.what;
        ::close(descriptor);
    }
}

// The descriptor of this process that is open on `path`, taken from /proc/self/fd.
int descriptorOpenOn(const std::string& path) {
    const std::filesystem::path wanted = std::filesystem::canonical(path);
    for (const auto& link : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(link.path(), error) == wanted) {
            return std::stoi(link.path().filename().string());
        }
    }
    return -1;
}

TEST(RecordLocks, ClosingLetsGoOfTheLocksWhileAnotherReferenceKeepsTheOpenFile) {
    // Another process that reads /proc/PID/fdinfo holds a reference to the open file for a
    // moment; here a duplicate descriptor holds one for as long as the test needs.
    for (const LockMode mode : {LockMode::Shared, LockMode::Exclusive}) {
        SCOPED_TRACE(mode == LockMode::Shared ? "shared" : "exclusive");
        const LockFile file;
        FileTable files;
        files.openFile(file.path(), FileMode::Binary, 1);
        files.lockRange(1, 20, 10, mode);
        const int opened = descriptorOpenOn(file.path());
        ASSERT_GE(opened, 0);
        const int reference = ::fcntl(opened, F_DUPFD_CLOEXEC, 0);
        ASSERT_GE(reference, 0);
        files.closeFile(1);
        const int next = file.open();
        EXPECT_EQ(tryLockRange(next, 0, 100, LockMode::Exclusive), LockOutcome::Locked)
            << "the record stayed locked after the close";
        ::close(next);
        ::close(reference);
    }
}

TEST(RecordLocks, TheWaitEndsWhereTheHookEndsTheProgram) {
    const LockFile file;
    LockHolder holder(file.path(), 0, 10, LockHolder::Mode::Exclusive);
    ASSERT_TRUE(holder.holding());
    const int descriptor = file.open();
    int pauses = 0;
    const LockWait wait{.beforePause = [&] {
        if (++pauses == 3) endProgram();
    }};
    EXPECT_THROW(lockRange(descriptor, 0, 10, LockMode::Exclusive, wait), ProgramEnd);
    EXPECT_EQ(pauses, 3);
    ::close(descriptor);
}

}  // namespace
}  // namespace veldor
