// Memory for a table that start-up fills whole: zero until written, laid on whole huge pages
// (and marked for them) from a megabyte on, and given back to the system when it goes.

#include "system/table_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "testing/emulator.h"

namespace veldor {
namespace {

// The mapping of this process that holds `address`, as /proc/self/smaps describes it.
struct Mapping {
    bool found = false;
    std::uintptr_t begin = 0, end = 0;
    std::string flags;  // the VmFlags line's two-letter flags
};

Mapping mappingHolding(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    Mapping mapping;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-' &&
            line.find(':') > line.find(' ')) {
            if (mapping.found) break;  // the next mapping's header: the one holding `at` is read
            if (begin <= at && at < end) mapping = {true, begin, end, ""};
        } else if (mapping.found && line.rfind("VmFlags:", 0) == 0) {
            mapping.flags = line.substr(8);
        }
    }
    return mapping;
}

bool asksForHugePages(const Mapping& mapping) {
    return (" " + mapping.flags + " ").find(" hg ") != std::string::npos;
}

// Whether the kernel has transparent huge pages at all (then it takes the hint).
bool kernelHasHugePages() {
    return std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled");
}

constexpr std::size_t kHugePage = TableMemory::kHugePage;

TEST(TableMemory, EverySizeReadsAsZeroAndTakesWritesToItsFirstAndLastByte) {
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{4095}, std::size_t{4097}, TableMemory::kHugeFrom - 1,
          TableMemory::kHugeFrom, kHugePage + 1, 3 * kHugePage}) {
        SCOPED_TRACE(size);
        TableMemory memory(size);
        ASSERT_NE(memory.data(), nullptr);
        EXPECT_EQ(memory.size(), size);
        const std::uint8_t* begin = memory.data();
        EXPECT_TRUE(std::all_of(begin, begin + size, [](std::uint8_t b) { return b == 0; }));
        memory.data()[0] = 0xA5;
        memory.data()[size - 1] = 0x5A;
        EXPECT_EQ(memory.data()[0], size == 1 ? 0x5A : 0xA5);
        EXPECT_EQ(memory.data()[size - 1], 0x5A);
    }
    EXPECT_EQ(TableMemory(0).data(), nullptr);
}

TEST(TableMemory, FromAMegabyteOnItLiesOnWholeHugePagesMarkedForThem) {
    if (testing::underEmulator()) {
        GTEST_SKIP() << testing::emulatorSkip(
            "shows the program a memory map of its own, without huge pages");
    }
    struct Case {
        std::size_t size;
        bool huge;
    };
    for (const Case c : {Case{TableMemory::kHugeFrom - 1, false}, Case{TableMemory::kHugeFrom, true},
                         Case{kHugePage + 1, true}, Case{5 * kHugePage, true}}) {
        SCOPED_TRACE(c.size);
        const TableMemory memory(c.size);
        const Mapping mapping = mappingHolding(memory.data());
        ASSERT_TRUE(mapping.found);
        const auto at = reinterpret_cast<std::uintptr_t>(memory.data());
        if (!c.huge) {
            EXPECT_FALSE(asksForHugePages(mapping)) << mapping.flags;
            continue;
        }
        EXPECT_EQ(at % kHugePage, 0u);
        // The mapping reaches to the end of the last huge page the table touches.
        const std::size_t whole = (c.size + kHugePage - 1) / kHugePage * kHugePage;
        EXPECT_GE(mapping.end, at + whole);
        if (kernelHasHugePages()) {
            EXPECT_TRUE(asksForHugePages(mapping)) << mapping.flags;
        }
    }
}

TEST(TableMemory, GoesBackToTheSystemWhenDestroyedOrReplaced) {
    if (testing::underEmulator()) {
        GTEST_SKIP() << testing::emulatorSkip(
            "keeps the memory a table gives back as its own reservation");
    }
    for (const std::size_t size : {std::size_t{100}, 2 * kHugePage}) {
        SCOPED_TRACE(size);
        const void* first = nullptr;
        {
            TableMemory memory(size);
            first = memory.data();
            TableMemory moved(std::move(memory));
            EXPECT_EQ(memory.data(), nullptr);
            EXPECT_EQ(moved.data(), first);
            EXPECT_TRUE(mappingHolding(first).found);
            moved = TableMemory(size);  // the first table goes here
            EXPECT_NE(moved.data(), nullptr);
            EXPECT_FALSE(mappingHolding(first).found);
        }
        EXPECT_FALSE(mappingHolding(first).found);
    }
}

}  // namespace
}  // namespace veldor
