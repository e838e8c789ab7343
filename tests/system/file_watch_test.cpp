// The watch the key wait polls beside the keyboard: another program's write to a watched file,
// a file replaced by a rename, and a file created after the watch began wake it; the tool's own
// opens, reads and closes do not, so a redraw never wakes the next one.

#include "system/file_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace veldor {
namespace {

class WatchedDirectory {
  public:
    WatchedDirectory() {
        std::string pattern = std::filesystem::temp_directory_path() / "veldor-watch-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory_ = pattern;
    }
    ~WatchedDirectory() { std::filesystem::remove_all(directory_); }
    std::string path(const std::string& name) const { return directory_ + "/" + name; }

  private:
    std::string directory_;
};

void writeFile(const std::string& path, const std::string& text, int flags = O_TRUNC) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(descriptor);
}

bool readable(const FileWatch& watch) {
    pollfd ready{watch.descriptor(), POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
}

TEST(FileWatch, WakesForWritesRenamesAndCreationsButNotForOpensAndReads) {
    WatchedDirectory directory;
    const std::string settings = directory.path("USERS.SUP");
    const std::string later = directory.path("MCONF.DAT");  // missing when the watch begins
    writeFile(settings, "0123456789");
    FileWatch watch({settings, later});
    if (watch.descriptor() < 0) GTEST_SKIP() << "no inotify here (too many instances, or none)";
    EXPECT_EQ(watch.lookInterval().count(), -1) << "a local file system reports every change";
    EXPECT_FALSE(readable(watch));

    // The tool's own read of the record: open for reading and writing, read, close.
    const int own = ::open(settings.c_str(), O_RDWR | O_CLOEXEC);
    char bytes[4];
    ASSERT_EQ(::pread(own, bytes, sizeof bytes, 2), 4);
    ::close(own);
    EXPECT_FALSE(readable(watch));
    EXPECT_FALSE(watch.drain());

    writeFile(settings, "X", O_APPEND);
    EXPECT_TRUE(readable(watch));
    EXPECT_TRUE(watch.drain());
    EXPECT_FALSE(readable(watch)) << "drained";

    // Replaced whole, as a program that writes a new copy and renames it does; the new file is
    // watched from then on.
    writeFile(directory.path("USERS.NEW"), "new");
    std::filesystem::rename(directory.path("USERS.NEW"), settings);
    EXPECT_TRUE(watch.drain());
    writeFile(settings, "Y", O_APPEND);
    EXPECT_TRUE(watch.drain());

    // Other names in the directory are not the watch's concern.
    writeFile(directory.path("CALLER.LOG"), "x");
    EXPECT_FALSE(watch.drain());

    writeFile(later, "z");
    EXPECT_TRUE(watch.drain());
    writeFile(later, "zz", O_APPEND);
    EXPECT_TRUE(watch.drain());
    EXPECT_FALSE(watch.drain());
}

// While the tool writes, nothing is watched and no event comes; once watched again, changes are
// reported as before, a file replaced meanwhile included.
TEST(FileWatch, APausedWatchSeesNothingAndWatchesAgainWhenResumed) {
    WatchedDirectory directory;
    const std::string settings = directory.path("USERS.SUP");
    writeFile(settings, "0123456789");
    FileWatch watch({settings});
    if (watch.descriptor() < 0) GTEST_SKIP() << "no inotify here (too many instances, or none)";
    watch.pause();
    writeFile(settings, "X", O_APPEND);
    writeFile(directory.path("USERS.NEW"), "new");
    std::filesystem::rename(directory.path("USERS.NEW"), settings);
    EXPECT_FALSE(watch.drain());
    watch.resume();
    EXPECT_FALSE(watch.drain()) << "what was written while paused is the next read's to see";
    writeFile(settings, "Y", O_APPEND);
    EXPECT_TRUE(watch.drain());
}

// A file whose directory cannot be watched (here it does not exist) cannot tell of its changes:
// the key wait then looks again once a second.
TEST(FileWatch, WhatCannotBeWatchedIsLookedAtOnceASecond) {
    WatchedDirectory directory;
    const FileWatch watch({directory.path("USERS.SUP"), directory.path("gone/MCONF.DAT")});
    EXPECT_EQ(watch.lookInterval(), std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace veldor
