#pragma once
// A USERS.SUP record, the board's per-user conference settings: record u belongs to user u and
// holds one 10-byte ConferenceEntry per conference (conference_entries.h), then one 2-byte word
// per file area. No header, no gaps.
//
// FileAreaEntry (2 bytes, file area f at byte conferenceCount * 10 + (f - 1) * 2): int16, carried.
//
// Every value is held at its exact width, so a record read and written back unchanged is
// byte-for-byte the same.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "data/byte_order.h"
#include "data/conference_entries.h"

namespace veldor {

constexpr std::int64_t kFileAreaEntryLength = 2;

struct UserSettings {
    ConferenceEntries entries;                // conference index c is entries[c - 1]
    std::vector<std::int16_t> fileAreaWords;  // file area f is fileAreaWords[f - 1]
    ConferenceEntry& entry(std::int64_t conferenceIndex) { return entries[conferenceIndex - 1]; }
    const ConferenceEntry& entry(std::int64_t conferenceIndex) const {
        return entries[conferenceIndex - 1];
    }
    friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

// The shape of every record of one board, fixed at start-up.
struct SettingsLayout {
    std::int64_t conferenceCount = 0;
    std::int64_t fileAreaCount = 0;
    std::int64_t recordLength() const {
        return conferenceCount * kConferenceEntryLength + fileAreaCount * kFileAreaEntryLength;
    }
    // Byte offset (from 0) of user u's record. Only for a user whose record fits.
    std::int64_t recordOffset(std::int64_t user) const { return (user - 1) * recordLength(); }
    // Whether user u (1 or more) has a record that a file can hold: every byte of it at an
    // offset a file offset can express, the arithmetic checked for overflow.
    bool recordFits(std::int64_t user) const {
        std::int64_t offset = 0, end = 0;
        return user >= 1 && !__builtin_mul_overflow(user - 1, recordLength(), &offset) &&
               !__builtin_add_overflow(offset, recordLength(), &end);
    }
};

ConferenceEntry decodeEntry(std::span<const std::uint8_t> record, std::int64_t conferenceIndex);
std::array<std::uint8_t, kConferenceEntryLength> encodeEntry(const ConferenceEntry& entry);
UserSettings decodeSettings(std::span<const std::uint8_t> record, const SettingsLayout& layout);
// Exactly layout.recordLength() bytes: every entry, then every file-area word.
std::vector<std::uint8_t> encodeSettings(const UserSettings& settings);

// Offsets inside one ConferenceEntry's ten bytes (conference_entries.h lists them).
namespace entry_offsets {
constexpr std::size_t kQueued = 0;
constexpr std::size_t kAccess = 2;
constexpr std::size_t kLastRead = 4;
constexpr std::size_t kAuxWord = 8;
}  // namespace entry_offsets

// One entry's ten bytes, and back. Inline, as the byte loads are: the report and the apply
// decode millions of entries a run, and a call for each made the report of 1,000 users by
// 3,000 conferences 8% slower as a whole process (76.6 ms against 70.6 ms; `make compare
// WHICH=apply`, case "report, 1,000 x 3,000", beside a build that calls them).
inline ConferenceEntry loadEntry(std::span<const std::uint8_t> bytes) {
    ConferenceEntry entry;
    entry.queued = loadInt16(bytes.subspan(entry_offsets::kQueued, 2));
    entry.access = loadInt16(bytes.subspan(entry_offsets::kAccess, 2));
    entry.lastRead = loadInt32(bytes.subspan(entry_offsets::kLastRead, 4));
    entry.auxWord = loadInt16(bytes.subspan(entry_offsets::kAuxWord, 2));
    return entry;
}
inline void storeEntry(std::span<std::uint8_t> bytes, const ConferenceEntry& entry) {
    storeInt16(bytes.subspan(entry_offsets::kQueued, 2), entry.queued);
    storeInt16(bytes.subspan(entry_offsets::kAccess, 2), entry.access);
    storeInt32(bytes.subspan(entry_offsets::kLastRead, 4), entry.lastRead);
    storeInt16(bytes.subspan(entry_offsets::kAuxWord, 2), entry.auxWord);
}

// Makes `into` hold tables of the layout's sizes, for a reader of the file to fill; tables of
// those sizes are kept as they are, to be overwritten in place. True when the entries are a new
// table, zero throughout. Out of memory is error 7.
bool prepareSettingsTables(const SettingsLayout& layout, UserSettings& into);

}  // namespace veldor
