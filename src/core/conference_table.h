#pragma once
// The ConferenceTable: the name, private flag and highest message of every conference, as
// start-up read them from MCONF.DAT; nothing later changes it. Each name is kept at its own
// length in one run of text beside a 12-byte entry, so that a board of many conferences costs
// little more memory than its names: about a tenth of MCONF.DAT, and nothing allocated per
// conference.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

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

    // The most memory one conference can take: its entry and a name of the field's whole width.
    static constexpr std::size_t kMostBytesPerConference = 12 + 41;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Conference index c, 1 to size().
    Entry operator[](std::int64_t conferenceIndex) const;

  private:
    struct Stored {
        std::uint32_t nameEnd;  // the name is names_[previous entry's nameEnd, nameEnd)
        std::int32_t highMessage;
        std::int16_t isPrivate;
    };
    // Allocated for the count given to reset() and left uninitialised, so that only the part
    // that is filled is ever touched.
    static_assert(sizeof(Stored) + 41 == kMostBytesPerConference);
    std::unique_ptr<Stored[]> entries_;
    std::unique_ptr<char[]> names_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::uint32_t namesEnd_ = 0;
};

}  // namespace veldor
