#include "data/settings.h"

#include <new>

#include "console/byte_order.h"
#include "console/program_end.h"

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

UserSettings decodeSettings(std::span<const std::uint8_t> record, const SettingsLayout& layout) {
    // A record of another length belongs to another board shape; decoding it would misplace
    // every file-area word.
    if (static_cast<std::int64_t>(record.size()) != layout.recordLength()) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    UserSettings settings;
    try {
        settings.entries.resize(layout.conferenceCount);
        settings.fileAreaWords.resize(layout.fileAreaCount);
    } catch (const std::bad_alloc&) {
        fatalError(ErrorCode::OutOfMemory);
    }
    for (std::int64_t c = 0; c < layout.conferenceCount; ++c) {
        settings.entries[c] =
            loadEntry(record.subspan(c * kConferenceEntryLength, kConferenceEntryLength));
    }
    const auto words = record.subspan(layout.conferenceCount * kConferenceEntryLength);
    for (std::int64_t f = 0; f < layout.fileAreaCount; ++f) {
        settings.fileAreaWords[f] = loadInt16(words.subspan(f * kFileAreaEntryLength, 2));
    }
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
        storeEntry(bytes.subspan(c * kConferenceEntryLength, kConferenceEntryLength),
                   settings.entries[c]);
    }
    const auto words = bytes.subspan(conferences * kConferenceEntryLength);
    for (std::int64_t f = 0; f < fileAreas; ++f) {
        storeInt16(words.subspan(f * kFileAreaEntryLength, 2), settings.fileAreaWords[f]);
    }
    return record;
}

std::vector<std::uint8_t> SettingsFile::emptyRecord() const {
    try {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(layout.recordLength()));
    } catch (const std::bad_alloc&) {
        fatalError(ErrorCode::OutOfMemory);
    }
}

int SettingsFile::openLocked(std::int64_t user, LockMode mode) const {
    const int number = files.freeFileNumber();
    files.openFile(path, FileMode::Binary, number);
    files.lockRange(number, layout.recordOffset(user), layout.recordLength(), mode);
    return number;
}

void SettingsFile::readRecord(int number, std::int64_t user, std::span<std::uint8_t> record) const {
    // A record of length 0 has nothing to read; the open still creates a missing file.
    if (!record.empty()) files.getRecord(number, layout.recordOffset(user) + 1, record);
}

void SettingsFile::writeRecord(int number, std::int64_t user,
                               std::span<const std::uint8_t> record) const {
    // A write that fails part-way puts back what it covered and cuts the file back to its old
    // length: the record on disk is all old or all new.
    if (!record.empty()) files.putRecord(number, layout.recordOffset(user) + 1, record);
}

std::vector<std::uint8_t> SettingsFile::readSettingsRecord(std::int64_t user) const {
    if (user < 1) fatalError(ErrorCode::BadRecordNumber);
    std::vector<std::uint8_t> record = emptyRecord();
    const int number = openLocked(user, LockMode::Shared);
    readRecord(number, user, record);
    files.closeFile(number);
    return record;
}

void SettingsFile::writeSettingsRecord(std::int64_t user,
                                       std::span<const std::uint8_t> record) const {
    if (user < 1) fatalError(ErrorCode::BadRecordNumber);
    // A record of any other length would overwrite the neighbouring users' records.
    if (static_cast<std::int64_t>(record.size()) != layout.recordLength()) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    const int number = openLocked(user, LockMode::Exclusive);
    writeRecord(number, user, record);
    files.closeFile(number);
}

void SettingsFile::updateSettingsRecord(
    std::int64_t user, const std::function<void(std::span<std::uint8_t>)>& change) const {
    if (user < 1) fatalError(ErrorCode::BadRecordNumber);
    std::vector<std::uint8_t> record = emptyRecord();
    const int number = openLocked(user, LockMode::Exclusive);
    readRecord(number, user, record);
    change(record);
    writeRecord(number, user, record);
    files.closeFile(number);
}

}  // namespace veldor
