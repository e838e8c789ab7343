#pragma once
// Memory for a table that start-up fills whole, taken straight from the system: it reads as zero
// until written, a page is made only when first written, and all of it goes back to the system
// with the TableMemory.
//
// Making a page of fresh memory costs a fault of about a microsecond, so filling a table of a few
// megabytes costs more in faults than in the writing. A table of kHugeFrom bytes or more is
// therefore laid on whole huge pages (2 MiB) and marked for transparent huge pages: where the
// system offers them, one fault makes what 512 would, and where it does not, the table is made
// of ordinary pages as any other memory.

#include <cstddef>
#include <cstdint>

namespace veldor {

class TableMemory {
  public:
    static constexpr std::size_t kHugeFrom = std::size_t{1} << 20;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    TableMemory() = default;
    // `bytes` bytes, all zero. Error 7 when the system gives no memory for them.
    explicit TableMemory(std::size_t bytes);
    ~TableMemory();
    TableMemory(TableMemory&& other) noexcept;
    TableMemory& operator=(TableMemory&& other) noexcept;
    TableMemory(const TableMemory&) = delete;
    TableMemory& operator=(const TableMemory&) = delete;

    std::uint8_t* data() { return bytes_; }
    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }

  private:
    void release() noexcept;

    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // the length of the mapping at bytes_: size_ rounded up
};

}  // namespace veldor
