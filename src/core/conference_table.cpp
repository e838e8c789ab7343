/*
 * Packs the conference names end to end in one buffer and stores beside each entry only where its
 * name ends, so a name's start is read from the entry before it. reset() must come first to size
 * both arrays, then add() appends in index order. The string views handed out point into that
 * buffer and die with the next reset().
 */
#include "core/conference_table.h"

#include <cstring>
#include <limits>
#include <new>

#include "console/byte_order.h"
#include "console/program_end.h"
#include "data/host_records.h"

namespace veldor {

void ConferenceTable::reset(std::int64_t count) {
    using conference_field::kNameWidth;
    entries_.reset();
    names_.reset();
    capacity_ = size_ = 0;
    namesEnd_ = 0;
    // Keeps every name end within 32 bits even if all names fill their field: with a width of 41
    // the limit is 104755299 conferences.
    constexpr auto kLargest = std::numeric_limits<std::uint32_t>::max() / kNameWidth;
    if (count < 0 || static_cast<std::uint64_t>(count) > kLargest) {
        fatalError(ErrorCode::OutOfMemory);
    }
    const auto conferences = static_cast<std::size_t>(count);
    try {
        entries_.reset(new Stored[conferences]);
        names_.reset(new char[conferences * kNameWidth]);
    } catch (const std::bad_alloc&) {
        fatalError(ErrorCode::OutOfMemory);
    }
    capacity_ = conferences;
}

void ConferenceTable::add(std::span<const std::uint8_t> record) {
    using namespace conference_field;
    if (size_ == capacity_) fatalError(ErrorCode::OutOfMemory);
    // The whole field is copied and the name ends at its first zero: there is room for the
    // field's full width after the names so far.
    char* name = names_.get() + namesEnd_;
    std::memcpy(name, record.data() + kNameOffset, kNameWidth);
    const void* zero = std::memchr(name, 0, kNameWidth);
    // Only the text is counted, so the next name overwrites the zero and what follows it: "Main"
    // copied at 10 moves the end to 14.
    namesEnd_ += zero ? static_cast<std::uint32_t>(static_cast<const char*>(zero) - name)
                      : static_cast<std::uint32_t>(kNameWidth);
    entries_[size_++] = {namesEnd_, loadInt32(record.subspan(kHighMessageOffset, 4)),
                         loadInt16(record.subspan(kIsPrivateOffset, 2))};
}

ConferenceTable::Entry ConferenceTable::operator[](std::int64_t conferenceIndex) const {
    // With name ends 4 and 9, index 2 gives the five characters from 4. Index 0 would wrap around,
    // so callers keep to 1 and up.
    const auto i = static_cast<std::size_t>(conferenceIndex - 1);
    const std::uint32_t begin = i == 0 ? 0 : entries_[i - 1].nameEnd;
    const Stored& stored = entries_[i];
    return {std::string_view(names_.get() + begin, stored.nameEnd - begin), stored.isPrivate,
            stored.highMessage};
}

}  // namespace veldor
