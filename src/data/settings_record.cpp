/*
 * Turns USERS.SUP records, or a single conference entry, into values and back. Decoding sizes the
 * tables from the layout through prepareSettingsTables, then fills entries and file-area words in
 * record order. Encoding takes its sizes from the tables themselves, so it needs no layout. A bad
 * index, a wrong record length or a lack of memory goes to fatalError, not to a return value.
 */
#include "data/settings_record.h"

#include <new>

#include "data/byte_order.h"
#include "system/program_end.h"

namespace veldor {

ConferenceEntry decodeEntry(std::span<const std::uint8_t> record, std::int64_t conferenceIndex) {
    // The division drops a partial entry at the end: 25 bytes count as 2 entries, so index 3 is
    // refused before subspan could run past the record.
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
        // Words already there keep their old values and only added ones are zero; the returned
        // flag speaks for the entries alone.
        into.fileAreaWords.resize(static_cast<std::size_t>(layout.fileAreaCount));
    } catch (const std::bad_alloc&) {
        fatalError(ErrorCode::OutOfMemory);
    }
    return fresh;
}

UserSettings decodeSettings(std::span<const std::uint8_t> record, const SettingsLayout& layout) {
    // A record of another length belongs to another board shape; decoding it would misplace
    // every file-area word.
    if (static_cast<std::int64_t>(record.size()) != layout.recordLength()) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    UserSettings settings;
    prepareSettingsTables(layout, settings);
    // The length check above guarantees this prefix exists: 3 conferences and 2 file areas make 34
    // bytes, 30 of entries and then 4 of words.
    const auto entries = record.first(settings.entries.size() * kConferenceEntryLength);
    loadRecords(entries, settings.entries.data(), loadEntry);
    loadRecords(record.subspan(entries.size()), settings.fileAreaWords.data(), loadInt16);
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
    storeRecords(std::span(settings.entries.data(), settings.entries.size()), record.data(),
                 storeEntry);
    storeRecords(std::span(settings.fileAreaWords),
                 record.data() + conferences * kConferenceEntryLength, storeInt16);
    return record;
}

}  // namespace veldor
