#include "data/conference_entries.h"

#include <cstring>
#include <new>

namespace veldor {

ConferenceEntries::ConferenceEntries(std::size_t count) : size_(count) {
    if (count == 0) return;
    // calloc refuses a count whose bytes overflow; the memory it gives is zero, as every entry
    // is at first, and is left unwritten.
    memory_.reset(static_cast<ConferenceEntry*>(std::calloc(count, sizeof(ConferenceEntry))));
    if (!memory_) throw std::bad_alloc();
}

ConferenceEntries::ConferenceEntries(std::span<const ConferenceEntry> entries)
    : ConferenceEntries(entries.size()) {
    if (!entries.empty()) std::memcpy(data(), entries.data(), entries.size_bytes());
}

}  // namespace veldor
