#include "data/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "data/byte_order.h"
#include "data/record_writes.h"
#include "data/settings_pass.h"
#include "system/program_end.h"

namespace veldor {

namespace {

bool allZero(std::span<const std::uint8_t> bytes) {
    std::uint8_t any = 0;
    for (const std::uint8_t byte : bytes) any |= byte;
    return any == 0;
}

// Copies `bytes` to `to`, which holds zeros, leaving out every piece that is zero throughout;
// the pieces end where the pages of memory at `to` end, so a page that would be given nothing
// but zeros is never written. Start-up for a user in none of 100,000 conferences takes 4.3 ms
// so, against 5.0 ms when the record is read straight into the table (32,767 conferences: 2.1
// against 2.4 ms; medians of 11 whole runs side by side: `make compare WHICH=start-up`, cases
// "start-up, 100000 conferences" and "start-up, 32767 conferences", beside a build that reads
// the record straight in): the pages the table is spared.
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

// A record is loaded this many bytes at a time: a whole number of entries, and of file-area
// words, so that none is split between two reads.
constexpr std::int64_t kLoadBlock = 6400 * kConferenceEntryLength;
static_assert(kLoadBlock % kFileAreaEntryLength == 0);

}  // namespace

void SettingsFile::requireRecordFits(std::int64_t user) const {
    if (user < 1) fatalError(ErrorCode::BadRecordNumber);
    if (!layout.recordFits(user)) {
        fileError(ErrorCode::BadRecordNumber, path,
                  "user " + std::to_string(user) + "'s record would lie past what a file can hold");
    }
}

bool SettingsFile::readsAsMissing() const {
    if (access != SettingsAccess::ReadOnly) return false;
    // True only when nothing is there by that name; any other trouble is the open's to report.
    struct stat status {};
    return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

Access SettingsFile::openAccess() const {
    return access == SettingsAccess::ReadOnly ? Access::ExistingReadOnly : Access::CreateReadWrite;
}

NumberedFile SettingsFile::open() const {
    return NumberedFile(files, path, FileMode::Binary, 128, openAccess());
}

NumberedFile SettingsFile::openLocked(std::int64_t user, LockMode mode) const {
    return std::move(*openLockedUnlessHeld(user, mode, nullptr));
}

std::optional<NumberedFile> SettingsFile::openLockedUnlessHeld(std::int64_t user, LockMode mode,
                                                               const LockPatience* patience) const {
    const std::int64_t offset = layout.recordOffset(user);
    std::optional<NumberedFile> file(open());
    const NamedLock lock = lockInTheNamedFile(
        path,
        [&] {
            if (patience == nullptr) {
                files.lockRange(file->number(), offset, layout.recordLength(), mode);
                return true;
            }
            return files.lockRangeUnlessHeld(file->number(), offset, layout.recordLength(), mode,
                                             *patience);
        },
        [&] { return files.stillNamed(file->number()); },
        [&] {
            file.reset();  // the guard lets go of the lock and closes the file
            file.emplace(open());
            return true;
        });
    if (lock != NamedLock::Held) return std::nullopt;  // the guard closes the file
    return file;
}

bool SettingsFile::readRecord(int number, std::int64_t user, std::span<std::uint8_t> record) const {
    // A record of length 0 has nothing to read; the open still creates a missing file.
    if (record.empty()) return true;
    return files.getRecord(number, layout.recordOffset(user) + 1, record) == record.size();
}

void SettingsFile::writeRecord(int number, std::int64_t user,
                               std::span<const std::uint8_t> record) const {
    if (!record.empty()) files.putRecord(number, layout.recordOffset(user) + 1, record);
}

std::string SettingsFile::writeRefusal() const {
    // Asked of the effective user, as the open for writing will be; the file itself is not
    // opened, so nothing of it changes and no device behind a name is ever touched.
    int verdict = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS);
    if (verdict != 0 && errno == ENOENT) {
        // Not there: the first write creates it in its directory.
        const std::size_t slash = path.rfind('/');
        const std::string directory =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        verdict = ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS);
    }
    if (verdict == 0) return {};
    const int error = errno;
    if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY) {
        return std::strerror(error);
    }
    return {};
}

void SettingsFile::requireWritable() const {
    const std::string refusal = writeRefusal();
    if (!refusal.empty()) fileError(ErrorCode::PermissionDenied, path, refusal);
}

void SettingsFile::loadUserSettings(std::int64_t user, UserSettings& into) const {
    load(user, into, nullptr);
}

bool SettingsFile::loadUserSettingsUnlessLocked(std::int64_t user, UserSettings& into,
                                                LockPatience patience) const {
    return load(user, into, &patience);
}

void SettingsFile::loadUserSettingsWithoutLock(std::int64_t user, UserSettings& into) const {
    load(user, into, nullptr, LoadLock::None);
}

bool SettingsFile::load(std::int64_t user, UserSettings& into, const LockPatience* patience,
                        LoadLock lock) const {
    requireRecordFits(user);
    if (readsAsMissing()) {
        const bool fresh = prepareSettingsTables(layout, into);
        if (!fresh) std::fill(into.entries.begin(), into.entries.end(), ConferenceEntry{});
        std::fill(into.fileAreaWords.begin(), into.fileAreaWords.end(), std::int16_t{0});
        return true;
    }
    std::optional<NumberedFile> opened =
        lock == LoadLock::None ? std::optional<NumberedFile>(open())
                               : openLockedUnlessHeld(user, LockMode::Shared, patience);
    if (!opened) return false;  // `into` untouched
    NumberedFile& file = *opened;
    const int number = file.number();
    const bool fresh = prepareSettingsTables(layout, into);
    // The tables are the record's bytes, entries then words: each is read into place as the
    // file holds it, and then made the host's values there (data/byte_order.h). No buffer is
    // touched beside them.
    const std::span<std::uint8_t> entries(reinterpret_cast<std::uint8_t*>(into.entries.data()),
                                          into.entries.size() * kConferenceEntryLength);
    const std::span<std::uint8_t> words(reinterpret_cast<std::uint8_t*>(into.fileAreaWords.data()),
                                        into.fileAreaWords.size() * kFileAreaEntryLength);
    const std::int64_t position = layout.recordOffset(user) + 1;
    if (fresh && entries.size() > static_cast<std::size_t>(kLoadBlock)) {
        // A new table is zero already: the entries come through a block, and only the pages
        // they change are written. On a board of many conferences most of a user's entries are
        // zero, and at start-up that leaves most of the table unmade. The block's 64,000 bytes
        // are on the stack: the program has one thread, so this is the main thread's stack
        // (8 MiB unless `ulimit -s` says otherwise, which would have to be below about 100 KiB
        // to fail here), and the frames above this one are the few of start-up, the command loop
        // or a pass; no other frame of the program holds an array of more than a few hundred
        // bytes.
        std::uint8_t block[kLoadBlock];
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
    recordsFromFileBytes(std::span(into.entries.data(), into.entries.size()), loadEntry);
    recordsFromFileBytes(std::span(into.fileAreaWords), loadInt16);
    file.close();
    return true;
}

void SettingsFile::updateSettingsEntry(
    std::int64_t user, std::int64_t conferenceIndex,
    const std::function<ConferenceEntry(const ConferenceEntry&)>& change) const {
    if (access == SettingsAccess::ReadOnly) fatalError(ErrorCode::IllegalFunctionCall);
    requireRecordFits(user);
    if (conferenceIndex < 1 || conferenceIndex > layout.conferenceCount) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    // One update of one user: the entry is written even when it stays as it was.
    SettingsPass pass(*this, SettingsPass::WhenUnchanged::Written);
    const RecordRange entry = entryRange(conferenceIndex, 1);
    pass.update(user, std::span(&entry, 1), [&](std::span<std::uint8_t> bytes) {
        storeEntry(bytes, change(loadEntry(bytes)));
    });
    pass.finish();
}

}  // namespace veldor
