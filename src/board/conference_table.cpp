#include "board/conference_table.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "data/byte_order.h"
#include "system/program_end.h"
#include "data/host_records.h"

namespace veldor {

void ConferenceTable::reset(std::int64_t count) {
    using conference_field::kNameWidth;
    memory_ = TableMemory();
    fields_ = nullptr;
    names_ = nullptr;
    capacity_ = size_ = 0;
    namesEnd_ = 0;
    constexpr auto kLargest = std::numeric_limits<std::uint32_t>::max() / kNameWidth;
    if (count < 0 || static_cast<std::uint64_t>(count) > kLargest) {
        fatalError(ErrorCode::OutOfMemory);
    }
    // On a 32-bit host the table's bytes can pass what a size_t holds long before the count
    // passes what the table indexes.
    const auto conferences = static_cast<std::size_t>(count);
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(conferences, sizeof(Fields) + kNameWidth, &bytes)) {
        fatalError(ErrorCode::OutOfMemory);
    }
    memory_ = TableMemory(bytes);
    fields_ = reinterpret_cast<Fields*>(memory_.data());
    names_ = reinterpret_cast<char*>(memory_.data() + conferences * sizeof(Fields));
    capacity_ = conferences;
}

namespace {

// The length of a zero-terminated field of 41 bytes: the bytes before its first zero, or 41.
// Eight bytes are looked at a time: a conference name is short and this runs once for each of
// the board's conferences at start-up.
std::size_t nameLength(const char* field) {
    static_assert(conference_field::kNameWidth == 41);
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHighs = 0x8080808080808080u;
        for (std::size_t at = 0; at < 40; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, field + at, sizeof word);
            // The lowest flagged byte is the first zero byte (flags above it may be false).
            const std::uint64_t zeros = (word - kOnes) & ~word & kHighs;
            if (zeros != 0) return at + static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
        }
        return field[40] == 0 ? 40 : 41;
    } else {
        const void* zero = std::memchr(field, 0, conference_field::kNameWidth);
        return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field)
                    : conference_field::kNameWidth;
    }
}

}  // namespace

void ConferenceTable::add(std::span<const std::uint8_t> records) {
    using namespace conference_field;
    const std::size_t count = records.size() / kHostRecordLength;
    if (count > capacity_ - size_) fatalError(ErrorCode::OutOfMemory);
    for (std::size_t r = 0; r < count; ++r) {
        const auto record = records.subspan(r * kHostRecordLength, kHostRecordLength);
        // The length is found in the record, which is in the cache, and then the whole field
        // is copied: there is room for the field's full width after the names so far.
        const auto* field = reinterpret_cast<const char*>(record.data() + kNameOffset);
        const std::size_t length = nameLength(field);
        std::memcpy(names_ + namesEnd_, field, kNameWidth);
        Fields& fields = fields_[size_ + r];
        fields.nameStart = namesEnd_;
        fields.nameLength = static_cast<std::uint8_t>(length);
        fields.highMessage = loadInt32(record.subspan(kHighMessageOffset, 4));
        fields.isPrivate = loadInt16(record.subspan(kIsPrivateOffset, 2));
        namesEnd_ += static_cast<std::uint32_t>(length);
    }
    size_ += count;
}

ConferenceTable::Entry ConferenceTable::operator[](std::int64_t conferenceIndex) const {
    const Fields& fields = fields_[conferenceIndex - 1];
    return {std::string_view(names_ + fields.nameStart, fields.nameLength), fields.isPrivate,
            fields.highMessage};
}

}  // namespace veldor
