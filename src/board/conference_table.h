#pragma once
// The ConferenceTable: the name, private flag and highest message of every conference, as
// start-up read them from MCONF.DAT; nothing later changes it. Each name is kept at its own
// length in one run of text, beside twelve bytes of numbers (where the name starts, its length,
// the private flag and the highest message). A board of many conferences so costs little more
// memory than its names, in one allocation and nothing per conference: every page of fresh
// memory costs a page fault at start-up.

#include <cstdint>
#include <span>
#include <string_view>

#include "system/table_memory.h"

namespace veldor {

class ConferenceTable {
  public:
    struct Entry {
        std::string_view name;  // valid while the table is
        std::int16_t isPrivate = 0;
        std::int32_t highMessage = 0;
    };

    // Empties the table and makes room for `count` conferences. The room is only reserved:
    // memory is touched as conferences are added. More than the table can index (104,755,299
    // conferences), or more bytes than the host's address space holds (a 32-bit host holds
    // 81,037,118 conferences), is error 7.
    void reset(std::int64_t count);
    // Adds the conferences of whole 256-byte MCONF.DAT records, as the next conference indices.
    void add(std::span<const std::uint8_t> records);

    // The most memory one conference can take: its fields and a name of the field's whole
    // width.
    static constexpr std::size_t kMostBytesPerConference = 12 + 41;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Conference index c, 1 to size().
    Entry operator[](std::int64_t conferenceIndex) const;

  private:
    // Conference i's numbers and where its name lies in the names, at fields_[i - 1].
    struct Fields {
        std::uint32_t nameStart = 0;
        std::int32_t highMessage = 0;
        std::int16_t isPrivate = 0;
        std::uint8_t nameLength = 0;
    };
    static_assert(sizeof(Fields) == 12);

    // One allocation for the count given to reset(): the fields and room for every name at the
    // field's full width. It is fresh memory from the system, so that only the part that is
    // filled is ever made, on huge pages for a board of many conferences.
    TableMemory memory_;
    Fields* fields_ = nullptr;
    char* names_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::uint32_t namesEnd_ = 0;
};

}  // namespace veldor
