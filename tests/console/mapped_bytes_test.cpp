// A file mapped for one pass: every byte passed on in blocks, and a file that is shortened
// while it is mapped stops the pass where its pages end instead of ending the program with
// SIGBUS, with the SIGBUS action from before the pass back afterwards.

#include "console/mapped_bytes.h"

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace veldor {
namespace {

// A temporary file of `length` bytes, byte i holding i % 251, open read/write.
class PatternFile {
  public:
    explicit PatternFile(std::size_t length) {
        std::string pattern = std::filesystem::temp_directory_path() / "veldor-mapped-XXXXXX";
        descriptor_ = ::mkstemp(pattern.data());
        if (descriptor_ < 0) std::abort();
        path_ = pattern;
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
        if (::write(descriptor_, bytes.data(), length) != static_cast<ssize_t>(length)) {
            std::abort();
        }
    }
    ~PatternFile() {
        ::close(descriptor_);
        ::unlink(path_.c_str());
    }
    PatternFile(const PatternFile&) = delete;
    PatternFile& operator=(const PatternFile&) = delete;
    int descriptor() const { return descriptor_; }
    void shortenTo(std::size_t length) const {
        if (::ftruncate(descriptor_, static_cast<off_t>(length)) != 0) std::abort();
    }

  private:
    int descriptor_ = -1;
    std::string path_;
};

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Records each block's place and size, and checks its bytes against the pattern.
struct BlockLog {
    std::size_t fileLength = 0;  // bytes past it read as zero
    const std::uint8_t* first = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> blocks{};  // (offset, size)
    std::function<void(std::size_t)> afterBlock{};              // given the blocks passed so far
    void operator()(std::span<const std::uint8_t> block) {
        if (first == nullptr) first = block.data();
        const auto offset = static_cast<std::size_t>(block.data() - first);
        for (std::size_t i = 0; i < block.size(); ++i) {
            const std::size_t at = offset + i;
            ASSERT_EQ(block[i], at < fileLength ? at % 251 : 0) << "byte " << at;
        }
        blocks.emplace_back(offset, block.size());
        if (afterBlock) afterBlock(blocks.size());
    }
};

void markerAction(int) {}

// Installs a marker as the SIGBUS action for the test and puts the old one back after it.
class MarkerAction {
  public:
    MarkerAction() {
        struct sigaction action {};
        action.sa_handler = markerAction;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &before_);
    }
    ~MarkerAction() { ::sigaction(SIGBUS, &before_, nullptr); }
    static bool installed() {
        struct sigaction now {};
        ::sigaction(SIGBUS, nullptr, &now);
        return (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == markerAction;
    }

  private:
    struct sigaction before_ {};
};

TEST(MappedBytes, PassesEveryByteInBlocksInOrder) {
    const PatternFile file(3 * kPage + kPage / 2);
    const MappedBytes mapped(file.descriptor(), 3 * kPage + kPage / 2);
    ASSERT_FALSE(mapped.empty());
    BlockLog log{.fileLength = 3 * kPage + kPage / 2};
    EXPECT_EQ(mapped.visitBlocks(kPage, log), 3 * kPage + kPage / 2);
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {
        {0, kPage}, {kPage, kPage}, {2 * kPage, kPage}, {3 * kPage, kPage / 2}};
    EXPECT_EQ(log.blocks, expected);
    EXPECT_TRUE(MappedBytes(file.descriptor(), 0).empty());
}

// The file is cut to a page and a half while the second block is passed on: the third block,
// on a page wholly past the new end, stops the pass, and the two blocks before it count. The
// page that holds the new end still reads (its tail as zero), so the second block finishes.
TEST(MappedBytes, AFileShortenedDuringThePassStopsItAtThePagesItNoLongerHas) {
    const MarkerAction marker;
    const PatternFile file(4 * kPage);
    const MappedBytes mapped(file.descriptor(), 4 * kPage);
    ASSERT_FALSE(mapped.empty());
    BlockLog log{.fileLength = kPage + kPage / 2};
    log.afterBlock = [&file](std::size_t passed) {
        if (passed == 1) file.shortenTo(kPage + kPage / 2);
    };
    EXPECT_EQ(mapped.visitBlocks(kPage, log), 2 * kPage);
    EXPECT_TRUE(MarkerAction::installed()) << "the SIGBUS action from before is back";

    // Mapped longer than the file from the start (its length taken before it shrank): the same.
    const MappedBytes longer(file.descriptor(), 4 * kPage);
    std::size_t blocks = 0;
    auto count = [&blocks](std::span<const std::uint8_t> block) {
        volatile std::uint8_t last = block.back();  // read the block's last page
        (void)last;
        ++blocks;
    };
    EXPECT_EQ(longer.visitBlocks(kPage / 2, count), 2 * kPage);
    EXPECT_EQ(blocks, 4u) << "the fifth block stopped on its read";
    EXPECT_TRUE(MarkerAction::installed());
}

TEST(MappedBytes, AnExceptionFromTheVisitGoesThroughAndPutsTheActionBack) {
    const MarkerAction marker;
    const PatternFile file(2 * kPage);
    const MappedBytes mapped(file.descriptor(), 2 * kPage);
    ASSERT_FALSE(mapped.empty());
    auto fail = [](std::span<const std::uint8_t>) { throw std::runtime_error("stop"); };
    EXPECT_THROW(mapped.visitBlocks(kPage, fail), std::runtime_error);
    EXPECT_TRUE(MarkerAction::installed());
}

}  // namespace
}  // namespace veldor
