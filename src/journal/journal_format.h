#pragma once
// The journal's bytes: what veldor is about to write to USERS.SUP, kept ahead of the write, and
// read back for the history and the undo. Pure: bytes in, values out, and back; no I/O.
//
// The file begins with the eight bytes "VLDRJNL1"; then come records, one after another, each
//   bytes 0-3  CRC-32C of bytes 4 to the record's end (the length, the type and the payload)
//   bytes 4-7  the payload's length, at most kMostPayload
//   byte  8    the type
//   9-         the payload
// as LevelDB's log frames its records, without its blocks: a reader stops at the first record
// that is not whole and sound, and everything before it stands. Every integer is little-endian
// and fixed-width (data/byte_order.h). The payloads:
//   Board     u64 the lowest change id kept (those below were dropped for the size bound),
//             u32 length + the board's data directory, as the system resolves it
//   Begin     u64 id, i64 time (seconds since 1970, UTC), u32 uid, u16 length + the user's name,
//             u16 length + the mode and its arguments, u64 conference count, u64 file-area count
//   Writes    u64 id, then users to the payload's end: u64 user, u32 run count, and each run:
//             u32 offset in the record, u16 length, u8 form, then the bytes before and the
//             bytes after, each as the form says: bits 0-1 of the bytes before, bits 2-3 of the
//             bytes after, 0 given in full, 1 all zero (not given), 2 the same as those of the
//             change's last run before this one of the same offset and length (not given)
//   Complete  u64 id: what the change wrote is on the disk
// The Board record comes first and once. A change's Begin comes before its Writes and its
// Complete; records of changes made at once by two runs may stand between each other's.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldor {

inline constexpr std::string_view kJournalMagic = "VLDRJNL1";
constexpr std::size_t kRecordHeaderLength = 9;
constexpr std::uint32_t kMostPayload = 1u << 20;
// A run is kept in pieces of at most this many bytes (a whole number of entries and of words).
constexpr std::uint32_t kMostRunPiece = 16000;
// A Writes record is closed once its payload has reached this many bytes.
constexpr std::uint32_t kWritesPayloadTarget = 64 * 1024;

enum class RecordType : std::uint8_t { Board = 1, Begin = 2, Writes = 3, Complete = 4 };

struct JournalBoard {
    std::string dataDirectory;
    std::uint64_t lowestKept = 1;
    friend bool operator==(const JournalBoard&, const JournalBoard&) = default;
};

// Who made a change, when, how, and on a board of which shape.
struct ChangeHeader {
    std::uint64_t id = 0;
    std::int64_t time = 0;
    std::uint32_t uid = 0;
    std::string userName;
    std::string mode;
    std::int64_t conferenceCount = 0;
    std::int64_t fileAreaCount = 0;
    std::int64_t recordLength() const { return conferenceCount * 10 + fileAreaCount * 2; }
    friend bool operator==(const ChangeHeader&, const ChangeHeader&) = default;
};

// Appends the journal's records to `out`.
void appendJournalStart(std::vector<std::uint8_t>& out, const JournalBoard& board);
void appendBegin(std::vector<std::uint8_t>& out, const ChangeHeader& change);
void appendComplete(std::vector<std::uint8_t>& out, std::uint64_t id);

// How the bytes before or after of a run are kept.
enum class RunBytes : std::uint8_t { Given = 0, Zero = 1, AsLastTime = 2 };

// The Writes records of one change, built as the runs come: user after user, each user's runs
// in the record's order. A record is closed when its payload reaches kWritesPayloadTarget, and
// by close(). A bulk change sets the same values for user after user, over records that often
// hold the same (zeros, for users who never read a conference): such bytes are kept as zero or
// as the last run's, so that its journal holds about what differs from user to user.
class WritesRecords {
  public:
    WritesRecords(std::vector<std::uint8_t>& out, std::uint64_t id) : out_(out), id_(id) {}
    // The bytes of one run of user `user`'s record at `offset`, as read and as about to be
    // written (the same length, a whole number of entries or words).
    void add(std::int64_t user, std::uint32_t offset, std::span<const std::uint8_t> before,
             std::span<const std::uint8_t> after);
    // Closes the record open, if any: `out` then holds whole records only.
    void close();
    // The id the records from now on carry.
    void setId(std::uint64_t id) { id_ = id; }

  private:
    void open();
    // The bytes of the change's last run of an offset and length, before or after: all zero,
    // or these.
    struct LastBytes {
        bool zero = false;
        std::vector<std::uint8_t> bytes;
    };
    // How `bytes` are kept, given `last`, the same run's bytes the last time (kept up to date).
    static RunBytes formOf(std::span<const std::uint8_t> bytes, LastBytes& last);
    std::vector<std::uint8_t>& out_;
    struct LastRun {
        LastBytes before, after;
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, LastRun> last_;
    std::uint64_t id_;
    std::optional<std::size_t> recordStart_;  // the open record's first byte in `out_`
    std::size_t runCountAt_ = 0;              // where the open user's run count stands
    std::int64_t user_ = 0;                   // the open user
};

}  // namespace veldor
