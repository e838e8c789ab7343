#pragma once
// A buffer for the large blocks the board's record files are read in (data/host_records.h),
// aligned to a cache line: the system copies a block from the page cache to such a buffer faster
// than to one that starts a few bytes past a line, as a heap allocation does. The search for the
// last of 1,000,000 users, which reads USERS.DAT 256 KiB at a time, takes 11.8 ms so, against
// 14.1 ms through a heap buffer (`make compare WHICH=search BEFORE=...`, case "search, last of
// 1,000,000 users", medians of 31 runs side by side, on a loaded machine; three runs gave 17 to
// 22% more time without the alignment). Where the reads are smaller (the entries and records of a
// settings pass, the 64 KiB blocks of an --apply text) it measures within the noise, and those
// buffers are plain. Its bytes are not initialised; a read fills them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

#include "system/program_end.h"

namespace veldor {

class BlockBuffer {
  public:
    static constexpr std::align_val_t kAlignment{64};

    BlockBuffer() = default;
    explicit BlockBuffer(std::size_t size) { resize(size); }

    // `size` bytes, the old ones not kept; a buffer of that size already is kept as it is.
    // Error 7 when there is no memory for it.
    void resize(std::size_t size) {
        if (size == size_) return;
        bytes_.reset();
        size_ = 0;
        if (size == 0) return;
        try {
            bytes_.reset(new (kAlignment) std::uint8_t[size]);
        } catch (const std::bad_alloc&) {
            fatalError(ErrorCode::OutOfMemory);
        }
        size_ = size;
    }

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> span() { return {bytes_.get(), size_}; }
    std::span<std::uint8_t> first(std::size_t count) { return {bytes_.get(), count}; }

  private:
    struct Release {
        void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, kAlignment); }
    };
    std::unique_ptr<std::uint8_t[], Release> bytes_;
    std::size_t size_ = 0;
};

}  // namespace veldor
