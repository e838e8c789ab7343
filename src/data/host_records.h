#pragma once
// The board's record files USERS.DAT and MCONF.DAT: 256-byte records numbered from 1, read by
// number; bytes at or beyond the end of the file read as zero. FAREA.DAT is only counted.
//
// UserRecord (USERS.DAT, 256 bytes):
//   0..30    name      text, zero-terminated
//   109..123 lastCall  text; the screen shows its first 8 bytes exactly as stored
// ConferenceRecord (MCONF.DAT, 256 bytes):
//   2..3     networkFlag  int16, zero for a local conference
//   10..11   isPrivate    int16, nonzero for a private conference
//   20..60   name         text, zero-terminated
//   61..101  networkName  text, zero-terminated
//   102..105 highMessage  int32
// Every other byte is the board's own and is never interpreted.
//
// Two kinds of function here: the codec (recordCount, decodeText, decodeUserRecord,
// decodeConferenceRecord), pure, over bytes in memory; and the file access (readHostRecord,
// forEachHostRecordBlock, forEachHostRecord, findUserNamed), which reads the open files.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "system/numbered_files.h"

namespace veldor {

constexpr std::int64_t kHostRecordLength = 256;
constexpr std::int64_t kFileAreaRecordLength = 1280;
using HostRecord = std::array<std::uint8_t, kHostRecordLength>;

namespace user_field {
constexpr std::size_t kNameOffset = 0, kNameWidth = 31;
constexpr std::size_t kLastCallOffset = 109, kLastCallWidth = 15, kLastCallShown = 8;
}  // namespace user_field

namespace conference_field {
constexpr std::size_t kNetworkFlagOffset = 2;
constexpr std::size_t kIsPrivateOffset = 10;
constexpr std::size_t kNameOffset = 20, kNameWidth = 41;
constexpr std::size_t kNetworkNameOffset = 61, kNetworkNameWidth = 41;
constexpr std::size_t kHighMessageOffset = 102;
}  // namespace conference_field

// Records in a file of `length` bytes: the remainder is dropped.
constexpr std::int64_t recordCount(std::int64_t length, std::int64_t recordLength) {
    return length / recordLength;
}

// Record n (from 1) of a file opened in random mode with 256-byte records.
HostRecord readHostRecord(FileTable& files, int fileNumber, std::int64_t recordNumber);

// Reads records 1 to `count` of a file opened in random mode with 256-byte records, in order,
// `recordsPerBlock` records at a time (256, 64 KiB, unless a caller asks for more), so that a
// pass over every conference costs about one sequential read of the file rather than one system
// call per record; a block this size stays in the processor's cache while its records are
// taken. `visit` is handed each block with the number of its first record, and says whether
// the pass goes on to the next block; the pass ends at once when it says Stop.
constexpr std::int64_t kHostRecordsPerBlock = 256;
enum class NextBlock { Read, Stop };
void forEachHostRecordBlock(
    FileTable& files, int fileNumber, std::int64_t count,
    const std::function<NextBlock(std::int64_t first, std::span<const std::uint8_t> records)>&
        visit,
    std::int64_t recordsPerBlock = kHostRecordsPerBlock);
// The same, record by record.
void forEachHostRecord(
    FileTable& files, int fileNumber, std::int64_t count,
    const std::function<void(std::int64_t number, std::span<const std::uint8_t> record)>& visit,
    std::int64_t recordsPerBlock = kHostRecordsPerBlock);

// The lowest-numbered of users 1 to `userCount` in USERS.DAT (file `fileNumber`, open in random
// mode) whose name, upper-cased as upperCase does it (a to z alone), equals `upperSearch`, which
// the caller has upper-cased; 0 when none does, and for an empty text or one longer than the name
// field. The whole name must match: the field's bytes before its first zero, or all 31. The file
// is read afresh, many records a read; a failed read ends the program.
std::int64_t findUserNamed(FileTable& files, int fileNumber, std::int64_t userCount,
                           std::string_view upperSearch);

// The text of a zero-terminated field: the bytes before the first zero, or the whole field.
std::string decodeText(std::span<const std::uint8_t> record, std::size_t offset, std::size_t width);

struct UserRecord {
    std::string name;
    std::string lastCall;  // the first 8 bytes of the field, NUL bytes included
};
UserRecord decodeUserRecord(std::span<const std::uint8_t> record);

struct ConferenceRecord {
    std::int16_t networkFlag = 0;
    std::int16_t isPrivate = 0;
    std::string name;
    std::string networkName;
    bool networkNameEmpty = true;  // the first byte of networkName is zero
    std::int32_t highMessage = 0;
};
ConferenceRecord decodeConferenceRecord(std::span<const std::uint8_t> record);

}  // namespace veldor
