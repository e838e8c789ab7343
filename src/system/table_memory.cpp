#include "system/table_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

#include "system/program_end.h"

namespace veldor {

namespace {

constexpr std::size_t roundUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

std::uint8_t* mapFresh(std::size_t length) {
    void* mapped =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) fatalError(ErrorCode::OutOfMemory);
    return static_cast<std::uint8_t*>(mapped);
}

}  // namespace

TableMemory::TableMemory(std::size_t bytes) {
    if (bytes == 0) return;
    if (bytes > std::numeric_limits<std::size_t>::max() - 2 * kHugePage) {
        fatalError(ErrorCode::OutOfMemory);
    }
    if (bytes < kHugeFrom) {
        mapped_ = bytes;
        bytes_ = mapFresh(mapped_);
        size_ = bytes;
        return;
    }
    // A huge page is made only for a whole aligned 2 MiB of the mapping: one huge page more is
    // mapped, and what lies before the first boundary and after the last whole page is given
    // back at once.
    mapped_ = roundUp(bytes, kHugePage);
    std::uint8_t* const reserved = mapFresh(mapped_ + kHugePage);
    const auto at = reinterpret_cast<std::uintptr_t>(reserved);
    const std::size_t before = roundUp(at, kHugePage) - at;
    if (before > 0) ::munmap(reserved, before);
    ::munmap(reserved + before + mapped_, kHugePage - before);
    bytes_ = reserved + before;
    size_ = bytes;
    // Only a hint: a system without transparent huge pages refuses it, and the table is then
    // made of ordinary pages.
    ::madvise(bytes_, mapped_, MADV_HUGEPAGE);
}

TableMemory::~TableMemory() {
    release();
}

TableMemory::TableMemory(TableMemory&& other) noexcept
    : bytes_(other.bytes_), size_(other.size_), mapped_(other.mapped_) {
    other.bytes_ = nullptr;
    other.size_ = other.mapped_ = 0;
}

TableMemory& TableMemory::operator=(TableMemory&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = other.bytes_;
        size_ = other.size_;
        mapped_ = other.mapped_;
        other.bytes_ = nullptr;
        other.size_ = other.mapped_ = 0;
    }
    return *this;
}

void TableMemory::release() noexcept {
    if (bytes_ != nullptr) ::munmap(bytes_, mapped_);
    bytes_ = nullptr;
    size_ = mapped_ = 0;
}

}  // namespace veldor
