#pragma once
// The ConferenceTable: the name, private flag and highest message of every conference, as
// start-up read them from MCONF.DAT; nothing later changes it. Each name is kept at its own
// length in one run of text, beside seven bytes of numbers (the highest message, the private
// flag and the name's length) and, for every 64 conferences, where their first name starts.
// A board of many conferences so costs little more memory than its names, in one allocation
// and nothing per conference: every page of fresh memory costs a page fault at start-up.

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
    // memory is touched as conferences are added. More than the table can index is error 7.
    void reset(std::int64_t count);
    // Adds the conferences of whole 256-byte MCONF.DAT records, as the next conference indices.
    void add(std::span<const std::uint8_t> records);

    // The most memory one conference can take: its numbers, a name of the field's whole width
    // and (rounded up to a byte) its share of the names' starts.
    static constexpr std::size_t kMostBytesPerConference = 7 + 41 + 1;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Conference index c, 1 to size().
    Entry operator[](std::int64_t conferenceIndex) const;

  private:
    // Conference i's seven bytes, at fields_ + 7 * (i - 1): highest message (4 bytes), private
    // flag (2), each in the host's order, and the name's length (1).
    static constexpr std::size_t kFieldBytes = 7;
    static constexpr std::size_t kHighMessageAt = 0, kIsPrivateAt = 4, kNameLengthAt = 6;
    // Where the names of conferences 1, 65, 129 ... start is kept; a name's start is that of its
    // group plus the lengths of the names before it in the group.
    static constexpr std::size_t kGroupSize = 64;
    static constexpr std::size_t groupCount(std::size_t conferences) {
        return (conferences + kGroupSize - 1) / kGroupSize;
    }
    static_assert(kFieldBytes + 41 + 1 == kMostBytesPerConference);

    // One allocation for the count given to reset(): the fields, the groups' starts and room
    // for every name at the field's full width. It is fresh memory from the system, so that only
    // the part that is filled is ever made, on huge pages for a board of many conferences.
    TableMemory memory_;
    std::uint8_t* fields_ = nullptr;
    std::uint8_t* groupStarts_ = nullptr;  // a std::uint32_t per group, in the host's order
    char* names_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::uint32_t namesEnd_ = 0;
};

}  // namespace veldor
