#pragma once
// One user's conference entries in memory: ConferenceEntry, the 10 bytes a conference takes in
// a USERS.SUP record, EntryFields, a set of its fields, and ConferenceEntries, the table of one
// user's entries.
//
// ConferenceEntry (10 bytes, conference index c at byte (c - 1) * 10 of the record):
//   0..1 queued   int16   nonzero: queued
//   2..3 access   int16   nonzero: may enter the conference when it is private
//   4..7 lastRead int32   last message read
//   8..9 auxWord  int16   not interpreted, carried through

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace veldor {

constexpr std::int64_t kConferenceEntryLength = 10;

// Held in its ten bytes, each field at its offset in the file, without padding: on a
// little-endian host a table of entries is then the record's own bytes, and a record is read
// straight into it (data/byte_order.h).
#pragma pack(push, 2)
struct ConferenceEntry {
    std::int16_t queued = 0;
    std::int16_t access = 0;
    std::int32_t lastRead = 0;
    std::int16_t auxWord = 0;
    friend bool operator==(const ConferenceEntry&, const ConferenceEntry&) = default;
};
#pragma pack(pop)
static_assert(sizeof(ConferenceEntry) == kConferenceEntryLength);
static_assert(offsetof(ConferenceEntry, queued) == 0 && offsetof(ConferenceEntry, access) == 2 &&
              offsetof(ConferenceEntry, lastRead) == 4 && offsetof(ConferenceEntry, auxWord) == 8);

// The fields of an entry, one bit each in EntryFields: the fields a change sets, an answer on
// the screen or a line of a settings text.
enum class EntryField : std::uint8_t { Queued = 1, Access = 2, LastRead = 4, AuxWord = 8 };

// A set of an entry's fields, in one byte.
struct EntryFields {
    std::uint8_t bits = 0;

    constexpr bool has(EntryField field) const {
        return (bits & static_cast<std::uint8_t>(field)) != 0;
    }
    constexpr void add(EntryField field) { bits |= static_cast<std::uint8_t>(field); }
    constexpr void remove(EntryField field) {
        bits &= static_cast<std::uint8_t>(~static_cast<unsigned>(field));
    }
    constexpr bool empty() const { return bits == 0; }
    friend bool operator==(EntryFields, EntryFields) = default;
};

// One user's entries, one per conference, all zero when the table is made. The memory comes
// from calloc, which for a board of many conferences takes fresh pages from the system: they
// read as zero without being written, and cost nothing until something is stored in them. A
// user whose record is mostly zero (the conferences never joined) is so loaded without making
// most of the table's pages.
class ConferenceEntries {
  public:
    ConferenceEntries() = default;
    explicit ConferenceEntries(std::size_t count);  // count entries, all zero
    explicit ConferenceEntries(std::span<const ConferenceEntry> entries);
    ConferenceEntries(const ConferenceEntries& other)
        : ConferenceEntries(std::span(other.data(), other.size())) {}
    ConferenceEntries& operator=(const ConferenceEntries& other) {
        if (this != &other) *this = ConferenceEntries(other);
        return *this;
    }
    ConferenceEntries(ConferenceEntries&&) noexcept = default;
    ConferenceEntries& operator=(ConferenceEntries&&) noexcept = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ConferenceEntry* data() { return memory_.get(); }
    const ConferenceEntry* data() const { return memory_.get(); }
    ConferenceEntry& operator[](std::size_t i) { return data()[i]; }
    const ConferenceEntry& operator[](std::size_t i) const { return data()[i]; }
    ConferenceEntry* begin() { return data(); }
    ConferenceEntry* end() { return data() + size_; }
    const ConferenceEntry* begin() const { return data(); }
    const ConferenceEntry* end() const { return data() + size_; }

    friend bool operator==(const ConferenceEntries& a, const ConferenceEntries& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    struct Release {
        void operator()(ConferenceEntry* entries) const noexcept { std::free(entries); }
    };
    std::unique_ptr<ConferenceEntry[], Release> memory_;
    std::size_t size_ = 0;
};

}  // namespace veldor
