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
    fields_ = groupStarts_ = nullptr;
    names_ = nullptr;
    capacity_ = size_ = 0;
    namesEnd_ = 0;
    constexpr auto kLargest = std::numeric_limits<std::uint32_t>::max() / kNameWidth;
    if (count < 0 || static_cast<std::uint64_t>(count) > kLargest) {
        fatalError(ErrorCode::OutOfMemory);
    }
    const auto conferences = static_cast<std::size_t>(count);
    const std::size_t fieldBytes = conferences * kFieldBytes;
    const std::size_t startBytes = groupCount(conferences) * sizeof(std::uint32_t);
    memory_ = TableMemory(fieldBytes + startBytes + conferences * kNameWidth);
    fields_ = memory_.data();
    groupStarts_ = fields_ + fieldBytes;
    names_ = reinterpret_cast<char*>(groupStarts_ + startBytes);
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
    char* names = names_;
    std::uint8_t* fields = fields_ + size_ * kFieldBytes;
    std::uint32_t namesEnd = namesEnd_;
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t conference = size_ + r;  // from 0
        if (conference % kGroupSize == 0) {
            std::memcpy(groupStarts_ + conference / kGroupSize * sizeof namesEnd, &namesEnd,
                        sizeof namesEnd);
        }
        const auto record = records.subspan(r * kHostRecordLength, kHostRecordLength);
        // The length is found in the record, which is in the cache, and then the whole field
        // is copied: there is room for the field's full width after the names so far.
        const auto* field = reinterpret_cast<const char*>(record.data() + kNameOffset);
        const std::size_t length = nameLength(field);
        std::memcpy(names + namesEnd, field, kNameWidth);
        namesEnd += static_cast<std::uint32_t>(length);
        const std::int32_t highMessage = loadInt32(record.subspan(kHighMessageOffset, 4));
        const std::int16_t isPrivate = loadInt16(record.subspan(kIsPrivateOffset, 2));
        std::memcpy(fields + kHighMessageAt, &highMessage, sizeof highMessage);
        std::memcpy(fields + kIsPrivateAt, &isPrivate, sizeof isPrivate);
        fields[kNameLengthAt] = static_cast<std::uint8_t>(length);
        fields += kFieldBytes;
    }
    namesEnd_ = namesEnd;
    size_ += count;
}

ConferenceTable::Entry ConferenceTable::operator[](std::int64_t conferenceIndex) const {
    const auto i = static_cast<std::size_t>(conferenceIndex - 1);
    const std::size_t group = i / kGroupSize;
    std::uint32_t begin;
    std::memcpy(&begin, groupStarts_ + group * sizeof begin, sizeof begin);
    for (std::size_t before = group * kGroupSize; before < i; ++before) {
        begin += fields_[before * kFieldBytes + kNameLengthAt];
    }
    const std::uint8_t* fields = fields_ + i * kFieldBytes;
    Entry entry;
    std::memcpy(&entry.highMessage, fields + kHighMessageAt, sizeof entry.highMessage);
    std::memcpy(&entry.isPrivate, fields + kIsPrivateAt, sizeof entry.isPrivate);
    entry.name = std::string_view(names_ + begin, fields[kNameLengthAt]);
    return entry;
}

}  // namespace veldor
