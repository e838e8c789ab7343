#include "data/settings_record.h"

#include <cstring>
#include <new>

#include "data/byte_order.h"
#include "system/program_end.h"

namespace veldor {

namespace {

// Offsets inside one ConferenceEntry.
constexpr std::size_t kQueuedOffset = 0;
constexpr std::size_t kAccessOffset = 2;
constexpr std::size_t kLastReadOffset = 4;
constexpr std::size_t kAuxWordOffset = 8;

ConferenceEntry loadEntry(std::span<const std::uint8_t> bytes) {
    ConferenceEntry entry;
    entry.queued = loadInt16(bytes.subspan(kQueuedOffset, 2));
    entry.access = loadInt16(bytes.subspan(kAccessOffset, 2));
    entry.lastRead = loadInt32(bytes.subspan(kLastReadOffset, 4));
    entry.auxWord = loadInt16(bytes.subspan(kAuxWordOffset, 2));
    return entry;
}

void storeEntry(std::span<std::uint8_t> bytes, const ConferenceEntry& entry) {
    storeInt16(bytes.subspan(kQueuedOffset, 2), entry.queued);
    storeInt16(bytes.subspan(kAccessOffset, 2), entry.access);
    storeInt32(bytes.subspan(kLastReadOffset, 4), entry.lastRead);
    storeInt16(bytes.subspan(kAuxWordOffset, 2), entry.auxWord);
}

}  // namespace

ConferenceEntry decodeEntry(std::span<const std::uint8_t> record, std::int64_t conferenceIndex) {
    const auto entries = static_cast<std::int64_t>(record.size()) / kConferenceEntryLength;
    if (conferenceIndex < 1 || conferenceIndex > entries)
        fatalError(ErrorCode::IllegalFunctionCall);
    return loadEntry(
        record.subspan((conferenceIndex - 1) * kConferenceEntryLength, kConferenceEntryLength));
}

std::array<std::uint8_t, kConferenceEntryLength> encodeEntry(const ConferenceEntry& entry) {
    std::array<std::uint8_t, kConferenceEntryLength> bytes{};
    storeEntry(bytes, entry);
    return bytes;
}

bool prepareSettingsTables(const SettingsLayout& layout, UserSettings& into) {
    const auto conferences = static_cast<std::size_t>(layout.conferenceCount);
    const bool fresh = into.entries.size() != conferences;
    try {
        if (fresh) {
            // The old table first, so that the two are never held at once.
            into.entries = ConferenceEntries();
            into.entries = ConferenceEntries(conferences);
        }
        into.fileAreaWords.resize(static_cast<std::size_t>(layout.fileAreaCount));
    } catch (const std::bad_alloc&) {
        fatalError(ErrorCode::OutOfMemory);
    }
    return fresh;
}

void decodeSettingsBytes(std::span<const std::uint8_t> bytes, std::int64_t at,
                         const SettingsLayout& layout, UserSettings& into) {
    const std::int64_t fileAreasAt = layout.conferenceCount * kConferenceEntryLength;
    const auto size = static_cast<std::int64_t>(bytes.size());
    std::int64_t i = 0;
    ConferenceEntry* entry = into.entries.data() + at / kConferenceEntryLength;
    for (; i < size && at + i < fileAreasAt; i += kConferenceEntryLength) {
        if constexpr (kSettingsTablesAreFileBytes) {
            std::memcpy(static_cast<void*>(entry++), bytes.data() + i, kConferenceEntryLength);
        } else {
            *entry++ = loadEntry(bytes.subspan(i, kConferenceEntryLength));
        }
    }
    if (i == size) return;
    std::int16_t* word = into.fileAreaWords.data() + (at + i - fileAreasAt) / kFileAreaEntryLength;
    for (; i < size; i += kFileAreaEntryLength) {
        *word++ = loadInt16(bytes.subspan(i, kFileAreaEntryLength));
    }
}

UserSettings decodeSettings(std::span<const std::uint8_t> record, const SettingsLayout& layout) {
    // A record of another length belongs to another board shape; decoding it would misplace
    // every file-area word.
    if (static_cast<std::int64_t>(record.size()) != layout.recordLength()) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    UserSettings settings;
    prepareSettingsTables(layout, settings);
    decodeSettingsBytes(record, 0, layout, settings);
    return settings;
}

std::vector<std::uint8_t> encodeSettings(const UserSettings& settings) {
    const auto conferences = static_cast<std::int64_t>(settings.entries.size());
    const auto fileAreas = static_cast<std::int64_t>(settings.fileAreaWords.size());
    std::vector<std::uint8_t> record;
    try {
        record.resize(conferences * kConferenceEntryLength + fileAreas * kFileAreaEntryLength);
    } catch (const std::bad_alloc&) {
        fatalError(ErrorCode::OutOfMemory);
    }
    const std::span<std::uint8_t> bytes(record);
    for (std::int64_t c = 0; c < conferences; ++c) {
        if constexpr (kSettingsTablesAreFileBytes) {
            std::memcpy(bytes.data() + c * kConferenceEntryLength, &settings.entries[c],
                        kConferenceEntryLength);
        } else {
            storeEntry(bytes.subspan(c * kConferenceEntryLength, kConferenceEntryLength),
                       settings.entries[c]);
        }
    }
    const auto words = bytes.subspan(conferences * kConferenceEntryLength);
    for (std::int64_t f = 0; f < fileAreas; ++f) {
        storeInt16(words.subspan(f * kFileAreaEntryLength, 2), settings.fileAreaWords[f]);
    }
    return record;
}

}  // namespace veldor
