// The processes that hold a file open, found through /proc: another process's descriptor on the
// file named with its pid and its name as the kernel keeps it, byte for byte; the process that
// looks never named; a file held under a name it no longer has found all the same; nothing for
// a file no one holds, or for a name that names no regular file.

#include "system/open_file_holders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/file_holder.h"

namespace veldor {
namespace {

using testing::FileHolderProcess;

class HeldFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path() / "veldor-holders-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory_ = pattern;
        path_ = directory_ + "/USERS.SUP";
        const int descriptor = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0);
        ::close(descriptor);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::string directory_, path_;
};

TEST_F(HeldFile, AnotherProcessHoldingItIsNamedWithItsPidAndItsNameAsTheKernelKeepsIt) {
    // A name is any bytes but NUL: a line end inside it stays, only the one /proc adds goes.
    const struct {
        const char* name;
        const char* kept;
    } cases[] = {
        {"dosbox", "dosbox"},
        {"a\nb\x1b[2J", "a\nb\x1b[2J"},
        {"a-name-longer-than-15-bytes", "a-name-longer-t"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.kept);
        FileHolderProcess holder(path_, one.name);
        ASSERT_TRUE(holder.holding());
        EXPECT_EQ(processesHoldingOpen(path_), (std::vector<FileHolder>{{holder.pid(), one.kept}}));
    }
}

TEST_F(HeldFile, SeveralHoldersComeInTheOrderOfTheirPidsAndThisProcessIsNeverOne) {
    const int own = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    EXPECT_TRUE(processesHoldingOpen(path_).empty()) << "the process that looks named itself";
    FileHolderProcess first(path_, "first");
    FileHolderProcess second(path_, "second");
    ASSERT_TRUE(first.holding() && second.holding());
    std::vector<FileHolder> expected{{first.pid(), "first"}, {second.pid(), "second"}};
    if (second.pid() < first.pid()) std::swap(expected[0], expected[1]);
    EXPECT_EQ(processesHoldingOpen(path_), expected);
    first.release();
    EXPECT_EQ(processesHoldingOpen(path_), (std::vector<FileHolder>{{second.pid(), "second"}}));
    ::close(own);
}

TEST_F(HeldFile, AFileHeldUnderANameItNoLongerHasIsFoundByWhatItIs) {
    struct stat status {};
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    FileHolderProcess holder(path_, "holder");
    ASSERT_TRUE(holder.holding());
    const std::string moved = directory_ + "/USERS.OLD";
    ASSERT_EQ(::rename(path_.c_str(), moved.c_str()), 0);
    EXPECT_EQ(processesHoldingOpen(status.st_dev, status.st_ino),
              (std::vector<FileHolder>{{holder.pid(), "holder"}}));
    // A new file under the old name is another file: no one holds it.
    const int fresh = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fresh, 0);
    ::close(fresh);
    EXPECT_TRUE(processesHoldingOpen(path_).empty());
}

TEST_F(HeldFile, NothingForAFileNoOneHoldsOrANameOfNoRegularFile) {
    const std::string other = directory_ + "/USERS.DAT";
    const int descriptor = ::open(other.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    FileHolderProcess holder(path_, "holder");
    ASSERT_TRUE(holder.holding());
    EXPECT_TRUE(processesHoldingOpen(other).empty());
    EXPECT_TRUE(processesHoldingOpen(directory_ + "/MISSING.SUP").empty());
    // The directory the held file lies in is open in no process either, and no directory is
    // looked at as a file.
    EXPECT_TRUE(processesHoldingOpen(directory_).empty());
}

}  // namespace
}  // namespace veldor
