#include "data/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include "data/byte_order.h"
#include "system/program_end.h"

namespace veldor {

namespace {

// True only when nothing is there by that name; any other trouble is the open's to report.
bool isMissing(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// Offsets inside one ConferenceEntry.
constexpr std::size_t kQueuedOffset = 0;
constexpr std::size_t kAccessOffset = 2;
constexpr std::size_t kLastReadOffset = 4;
constexpr std::size_t kAuxWordOffset = 8;

// On a little-endian host an entry's ten bytes in memory are its ten bytes in the file, and a
// file-area word's two bytes are the word's.
constexpr bool kEntryLaidOutAsInTheFile =
    std::endian::native == std::endian::little &&
    sizeof(ConferenceEntry) == kConferenceEntryLength && offsetof(ConferenceEntry, queued) == 0 &&
    offsetof(ConferenceEntry, access) == 2 && offsetof(ConferenceEntry, lastRead) == 4 &&
    offsetof(ConferenceEntry, auxWord) == 8;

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

namespace {

// Makes `into` hold tables of the layout's sizes; tables of those sizes are kept as they are, to
// be overwritten in place. True when the entries are a new table, zero throughout.
bool prepareTables(const SettingsLayout& layout, UserSettings& into) {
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

bool allZero(std::span<const std::uint8_t> bytes) {
    std::uint64_t any = 0;
    std::size_t at = 0;
    for (; at + 64 <= bytes.size(); at += 64) {
        for (std::size_t word = 0; word < 64; word += 8) {
            std::uint64_t value;
            std::memcpy(&value, bytes.data() + at + word, sizeof value);
            any |= value;
        }
        if (any != 0) return false;
    }
    for (; at < bytes.size(); ++at) any |= bytes[at];
    return any == 0;
}

// Copies `bytes` to `to`, which holds zeros, leaving out every piece that is zero throughout;
// the pieces end where the pages of memory at `to` end, so a page that would be given nothing
// but zeros is never written.
void copyLeavingZeroPagesAlone(std::span<const std::uint8_t> bytes, std::uint8_t* to) {
    constexpr std::uintptr_t kPage = 4096;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto address = reinterpret_cast<std::uintptr_t>(to + at);
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, kPage - address % kPage);
        const auto part = bytes.subspan(at, piece);
        if (!allZero(part)) std::memcpy(to + at, part.data(), piece);
        at += piece;
    }
}

// Decodes the record's bytes from byte `at` on, a whole number of entries and words, into
// tables of the layout's sizes.
void decodeBytes(std::span<const std::uint8_t> bytes, std::int64_t at, const SettingsLayout& layout,
                 UserSettings& into) {
    const std::int64_t fileAreasAt = layout.conferenceCount * kConferenceEntryLength;
    const auto size = static_cast<std::int64_t>(bytes.size());
    std::int64_t i = 0;
    ConferenceEntry* entry = into.entries.data() + at / kConferenceEntryLength;
    for (; i < size && at + i < fileAreasAt; i += kConferenceEntryLength) {
        if constexpr (kEntryLaidOutAsInTheFile) {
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

// A record is loaded this many bytes at a time: a whole number of entries, and of file-area
// words, so that none is split between two reads.
constexpr std::int64_t kLoadBlock = 6400 * kConferenceEntryLength;
static_assert(kLoadBlock % kFileAreaEntryLength == 0);

}  // namespace

UserSettings decodeSettings(std::span<const std::uint8_t> record, const SettingsLayout& layout) {
    // A record of another length belongs to another board shape; decoding it would misplace
    // every file-area word.
    if (static_cast<std::int64_t>(record.size()) != layout.recordLength()) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    UserSettings settings;
    prepareTables(layout, settings);
    decodeBytes(record, 0, layout, settings);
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
        if constexpr (kEntryLaidOutAsInTheFile) {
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

std::vector<std::uint8_t> SettingsFile::emptyRecord() const {
    try {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(layout.recordLength()));
    } catch (const std::bad_alloc&) {
        fatalError(ErrorCode::OutOfMemory);
    }
}

int SettingsFile::open() const {
    const int number = files.freeFileNumber();
    if (access == SettingsAccess::ReadOnly) {
        files.openFile(path, FileMode::Binary, number, 128, Access::ExistingReadOnly);
    } else {
        files.openFile(path, FileMode::Binary, number);
    }
    return number;
}

int SettingsFile::openLocked(std::int64_t user, LockMode mode) const {
    const int number = open();
    files.lockRange(number, layout.recordOffset(user), layout.recordLength(), mode);
    return number;
}

bool SettingsFile::readRecord(int number, std::int64_t user, std::span<std::uint8_t> record) const {
    // A record of length 0 has nothing to read; the open still creates a missing file.
    if (record.empty()) return true;
    return files.getRecord(number, layout.recordOffset(user) + 1, record) == record.size();
}

void SettingsFile::writeRecord(int number, std::int64_t user,
                               std::span<const std::uint8_t> record) const {
    // A write that fails part-way puts back what it covered and cuts the file back to its old
    // length: the record on disk is all old or all new.
    if (!record.empty()) files.putRecord(number, layout.recordOffset(user) + 1, record);
}

void SettingsFile::loadUserSettings(std::int64_t user, UserSettings& into) const {
    if (user < 1) fatalError(ErrorCode::BadRecordNumber);
    const bool fresh = prepareTables(layout, into);
    if (access == SettingsAccess::ReadOnly && isMissing(path)) {
        if (!fresh) std::fill(into.entries.begin(), into.entries.end(), ConferenceEntry{});
        std::fill(into.fileAreaWords.begin(), into.fileAreaWords.end(), std::int16_t{0});
        return;
    }
    const int number = openLocked(user, LockMode::Shared);
    if constexpr (kEntryLaidOutAsInTheFile) {
        // The tables are the record's bytes, entries then words: each is read into place, and
        // no buffer is touched beside them.
        const std::span<std::uint8_t> entries(reinterpret_cast<std::uint8_t*>(into.entries.data()),
                                              into.entries.size() * kConferenceEntryLength);
        const std::span<std::uint8_t> words(
            reinterpret_cast<std::uint8_t*>(into.fileAreaWords.data()),
            into.fileAreaWords.size() * kFileAreaEntryLength);
        const std::int64_t position = layout.recordOffset(user) + 1;
        if (fresh && entries.size() > static_cast<std::size_t>(kLoadBlock)) {
            // A new table is zero already: the entries come through a block, and only the
            // pages they change are written. On a board of many conferences most of a user's
            // entries are zero, and at start-up that leaves most of the table unmade.
            alignas(64) std::uint8_t block[kLoadBlock];
            for (std::size_t at = 0; at < entries.size(); at += kLoadBlock) {
                const std::span<std::uint8_t> bytes(
                    block, std::min<std::size_t>(kLoadBlock, entries.size() - at));
                files.getRecord(number, position + static_cast<std::int64_t>(at), bytes);
                copyLeavingZeroPagesAlone(bytes, entries.data() + at);
            }
        } else if (!entries.empty()) {
            files.getRecord(number, position, entries);
        }
        if (!words.empty()) {
            files.getRecord(number, position + static_cast<std::int64_t>(entries.size()), words);
        }
    } else {
        const std::int64_t length = layout.recordLength();
        alignas(64) std::uint8_t block[kLoadBlock];  // aligned as a BlockBuffer, for the same
                                                     // reason
        for (std::int64_t at = 0; at < length; at += kLoadBlock) {
            const std::span<std::uint8_t> bytes(block, std::min(kLoadBlock, length - at));
            files.getRecord(number, layout.recordOffset(user) + at + 1, bytes);
            decodeBytes(bytes, at, layout, into);
        }
    }
    files.closeFile(number);
}

std::vector<std::uint8_t> SettingsFile::readSettingsRecord(std::int64_t user) const {
    if (user < 1) fatalError(ErrorCode::BadRecordNumber);
    std::vector<std::uint8_t> record = emptyRecord();
    if (access == SettingsAccess::ReadOnly && isMissing(path)) return record;
    const int number = openLocked(user, LockMode::Shared);
    readRecord(number, user, record);
    files.closeFile(number);
    return record;
}

void SettingsFile::writeSettingsRecord(std::int64_t user,
                                       std::span<const std::uint8_t> record) const {
    if (access == SettingsAccess::ReadOnly) fatalError(ErrorCode::IllegalFunctionCall);
    if (user < 1) fatalError(ErrorCode::BadRecordNumber);
    // A record of any other length would overwrite the neighbouring users' records.
    if (static_cast<std::int64_t>(record.size()) != layout.recordLength()) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    const int number = openLocked(user, LockMode::Exclusive);
    writeRecord(number, user, record);
    files.closeFile(number);
}

void SettingsFile::updateSettingsEntry(
    std::int64_t user, std::int64_t conferenceIndex, BlockBuffer& record,
    const std::function<ConferenceEntry(const ConferenceEntry&)>& change) const {
    if (access == SettingsAccess::ReadOnly) fatalError(ErrorCode::IllegalFunctionCall);
    if (user < 1) fatalError(ErrorCode::BadRecordNumber);
    if (conferenceIndex < 1 || conferenceIndex > layout.conferenceCount) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    record.resize(static_cast<std::size_t>(layout.recordLength()));
    const int number = openLocked(user, LockMode::Exclusive);
    const bool whole = readRecord(number, user, record.span());
    const auto at = static_cast<std::size_t>((conferenceIndex - 1) * kConferenceEntryLength);
    const std::span<std::uint8_t> entry = record.span().subspan(at, kConferenceEntryLength);
    std::array<std::uint8_t, kConferenceEntryLength> was;
    std::copy(entry.begin(), entry.end(), was.begin());
    const auto bytes = encodeEntry(change(loadEntry(entry)));
    std::copy(bytes.begin(), bytes.end(), entry.begin());
    if (whole) {
        // No one else writes the record while the lock is held: all the write changes is the
        // entry, and that is all a write that fails part-way has to put back.
        files.putRecordChanging(number, layout.recordOffset(user) + 1, record.span(), at, was);
    } else {
        writeRecord(number, user, record.span());
    }
    files.closeFile(number);
}

SettingsPass::SettingsPass(const SettingsFile& file) : file_(file) {
    const auto length = static_cast<std::size_t>(file.layout.recordLength());
    record_.resize(length);
    if (file.access == SettingsAccess::ReadOnly) {
        if (isMissing(file.path)) return;
    } else {
        read_.resize(length);
    }
    number_ = file.open();
}

SettingsPass::~SettingsPass() {
    if (number_ == 0) return;
    try {
        file_.files.closeFile(number_);
    } catch (...) {
        // Already ending the program; the file table closes what is left.
    }
}

bool SettingsPass::update(std::int64_t user,
                          const std::function<void(std::span<std::uint8_t>)>& change,
                          WhenLocked whenLocked) {
    if (user < 1) fatalError(ErrorCode::BadRecordNumber);
    const SettingsLayout& layout = file_.layout;
    const std::span<std::uint8_t> record = record_.span();
    if (number_ == 0) {
        std::fill(record.begin(), record.end(), std::uint8_t{0});
        change(record);
        return true;
    }
    const bool readOnly = file_.access == SettingsAccess::ReadOnly;
    const std::int64_t offset = layout.recordOffset(user);
    const LockMode mode = readOnly ? LockMode::Shared : LockMode::Exclusive;
    if (whenLocked == WhenLocked::Skip) {
        if (!file_.files.lockRangeUnlessHeld(number_, offset, layout.recordLength(), mode)) {
            return false;
        }
    } else {
        file_.files.lockRange(number_, offset, layout.recordLength(), mode);
    }
    const bool whole = file_.readRecord(number_, user, record);
    if (!readOnly) std::copy(record.begin(), record.end(), read_.data());
    change(record);
    // A record the change left as it was is not written: a user past the end keeps having none.
    if (!readOnly && !std::equal(record.begin(), record.end(), read_.data())) {
        if (whole) {
            // The record was read whole under the lock: the bytes as read are all a write that
            // fails part-way has to put back, and the file keeps its length.
            file_.files.putRecordChanging(number_, offset + 1, record, 0, read_.span());
        } else {
            file_.writeRecord(number_, user, record);
        }
    }
    file_.files.unlockRange(number_, offset, layout.recordLength());
    return true;
}

}  // namespace veldor
