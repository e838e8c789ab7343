#pragma once
// USERS.SUP, the board's per-user conference settings: record u belongs to user u and holds one
// 10-byte ConferenceEntry per conference, then one 2-byte word per file area. No header, no gaps.
//
// ConferenceEntry (10 bytes, conference index c at byte (c - 1) * 10 of the record):
//   0..1 queued   int16   nonzero: queued
//   2..3 access   int16   nonzero: may enter the conference when it is private
//   4..7 lastRead int32   last message read
//   8..9 auxWord  int16   not interpreted, carried through
// FileAreaEntry (2 bytes, file area f at byte conferenceCount * 10 + (f - 1) * 2): int16, carried.
//
// Every value is held at its exact width, so a record read and written back unchanged is
// byte-for-byte the same.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "system/block_buffer.h"
#include "system/numbered_files.h"

namespace veldor {

constexpr std::int64_t kConferenceEntryLength = 10;
constexpr std::int64_t kFileAreaEntryLength = 2;

// Held in its ten bytes, without padding: on a little-endian host a table of entries is then
// the record's own bytes, and a record is read straight into it.
#pragma pack(push, 2)
struct ConferenceEntry {
    std::int16_t queued = 0;
    std::int16_t access = 0;
    std::int32_t lastRead = 0;
    std::int16_t auxWord = 0;
    friend bool operator==(const ConferenceEntry&, const ConferenceEntry&) = default;
};
#pragma pack(pop)
static_assert(sizeof(ConferenceEntry) == kConferenceEntryLength);

// One user's entries, one per conference, all zero when the table is made. The memory comes
// from calloc, which for a board of many conferences takes fresh pages from the system: they
// read as zero without being written, and cost nothing until something is stored in them. A
// user whose record is mostly zero (the conferences never joined) is so loaded without making
// most of the table's pages.
class ConferenceEntries {
  public:
    ConferenceEntries() = default;
    explicit ConferenceEntries(std::size_t count);  // count entries, all zero
    explicit ConferenceEntries(std::span<const ConferenceEntry> entries);
    ConferenceEntries(const ConferenceEntries& other)
        : ConferenceEntries(std::span(other.data(), other.size())) {}
    ConferenceEntries& operator=(const ConferenceEntries& other) {
        if (this != &other) *this = ConferenceEntries(other);
        return *this;
    }
    ConferenceEntries(ConferenceEntries&&) noexcept = default;
    ConferenceEntries& operator=(ConferenceEntries&&) noexcept = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ConferenceEntry* data() { return memory_.get(); }
    const ConferenceEntry* data() const { return memory_.get(); }
    ConferenceEntry& operator[](std::size_t i) { return data()[i]; }
    const ConferenceEntry& operator[](std::size_t i) const { return data()[i]; }
    ConferenceEntry* begin() { return data(); }
    ConferenceEntry* end() { return data() + size_; }
    const ConferenceEntry* begin() const { return data(); }
    const ConferenceEntry* end() const { return data() + size_; }

    friend bool operator==(const ConferenceEntries& a, const ConferenceEntries& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    struct Release {
        void operator()(ConferenceEntry* entries) const noexcept { std::free(entries); }
    };
    std::unique_ptr<ConferenceEntry[], Release> memory_;
    std::size_t size_ = 0;
};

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
    // Byte offset (from 0) of user u's record.
    std::int64_t recordOffset(std::int64_t user) const { return (user - 1) * recordLength(); }
};

ConferenceEntry decodeEntry(std::span<const std::uint8_t> record, std::int64_t conferenceIndex);
std::array<std::uint8_t, kConferenceEntryLength> encodeEntry(const ConferenceEntry& entry);
UserSettings decodeSettings(std::span<const std::uint8_t> record, const SettingsLayout& layout);
// Exactly layout.recordLength() bytes: every entry, then every file-area word.
std::vector<std::uint8_t> encodeSettings(const UserSettings& settings);

// The settings file of one board: its path (DataPath + "USERS.SUP", as found at start-up) and
// record layout. Each read, write or update opens the file under the lowest free number
// (creating it when missing), locks the user's record (FileTable::lockRange), makes its
// positioned reads and/or write of the whole record, and closes it again, which releases the
// lock. A record that someone else keeps locked for five seconds ends the program with
// "Permission denied", before anything is written.
//
// Opened ReadOnly (for a report or a dry run), the file is opened for reading alone and a file
// that does not exist is never created: every record then reads as zeros, as a missing file's
// records do.
enum class SettingsAccess { ReadWrite, ReadOnly };

struct SettingsFile {
    FileTable& files;
    std::string path;
    SettingsLayout layout;
    SettingsAccess access = SettingsAccess::ReadWrite;

    // Exactly recordLength bytes, read under a shared lock; bytes beyond the end of the file
    // read as zero.
    std::vector<std::uint8_t> readSettingsRecord(std::int64_t user) const;
    // Writes the whole record at the user's offset under an exclusive lock; the file grows as
    // needed.
    void writeSettingsRecord(std::int64_t user, std::span<const std::uint8_t> record) const;
    // Reads the user's record, lets `change` turn the entry of conference `conferenceIndex` into
    // another and writes the record back, under one exclusive lock held from before the read
    // until after the write, so that no other writer that locks can come between them. `record`
    // is the caller's buffer, kept from one update to the next so that a pass over many
    // conferences allocates it once.
    void updateSettingsEntry(
        std::int64_t user, std::int64_t conferenceIndex, BlockBuffer& record,
        const std::function<ConferenceEntry(const ConferenceEntry&)>& change) const;
    // Writing and updating a file opened ReadOnly is error 5, before anything is opened.

    // Replaces `into` with the user's record, read under a shared lock straight into its tables
    // (on a big-endian host a block at a time, decoded as it arrives), so the record is never
    // held twice. Tables of the board's size are written in place: a change of user allocates
    // nothing. Into a new table, which is zero already, a large record comes a block at a time
    // and only the pages it makes other than zero are written.
    void loadUserSettings(std::int64_t user, UserSettings& into) const;
    UserSettings loadUserSettings(std::int64_t user) const {
        UserSettings settings;
        loadUserSettings(user, settings);
        return settings;
    }
    void saveUserSettings(std::int64_t user, const UserSettings& settings) const {
        writeSettingsRecord(user, encodeSettings(settings));
    }

  private:
    friend class SettingsPass;
    std::vector<std::uint8_t> emptyRecord() const;
    // Opens the file under the lowest free number, for reading alone when ReadOnly: the number.
    int open() const;
    // The same, with the user's record locked.
    int openLocked(std::int64_t user, LockMode mode) const;
    // Whether the whole record was in the file (none of it read as zero past the end).
    bool readRecord(int number, std::int64_t user, std::span<std::uint8_t> record) const;
    void writeRecord(int number, std::int64_t user, std::span<const std::uint8_t> record) const;
};

// USERS.SUP held open for one pass over many users, as the command line's network change and
// report make it: the file is opened once, and each user's whole record is read, changed and
// written back under an exclusive lock on that record alone, taken before the read and let go
// after the write, without an open and a close for every user. The record's bytes as just read
// under the lock are what a write that fails part-way puts back. A record that the change leaves
// byte for byte as read is not written: the file keeps its time and length, and a user past the
// end of the file whose record stays zero gets none. Opened ReadOnly, each record is read under a
// shared lock and handed over, and nothing is written; a missing file is not opened and every
// record reads as zeros.
class SettingsPass {
  public:
    explicit SettingsPass(const SettingsFile& file);
    ~SettingsPass();
    SettingsPass(const SettingsPass&) = delete;
    SettingsPass& operator=(const SettingsPass&) = delete;

    // What update does with a record that someone else keeps locked through the whole wait.
    enum class WhenLocked {
        Fail,  // ends the program ("Permission denied")
        Skip,  // leaves the record alone, without calling `change`
    };

    // Reads user `user`'s record and lets `change` alter it in place; then writes it back (not
    // ReadOnly, and only when it changed), all under the one lock. False when the record was
    // skipped.
    bool update(std::int64_t user, const std::function<void(std::span<std::uint8_t>)>& change,
                WhenLocked whenLocked = WhenLocked::Fail);

  private:
    const SettingsFile file_;
    int number_ = 0;  // 0: no file open (ReadOnly, and the file is missing)
    BlockBuffer record_;
    BlockBuffer read_;  // the record as read, to put back
};

}  // namespace veldor
