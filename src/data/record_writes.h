#pragma once
// Which bytes of one user's USERS.SUP record a change writes, worked out without touching the
// file. Only the entries (and file-area words) that the change made different are written, one
// write for each run of neighbours, so that whatever another program wrote to the rest of the
// record meanwhile stays as it wrote it, locks or none. A record that the file does not yet hold
// whole is written to its end, with zeros where nothing was set, so that the file stays whole
// records. And each write is cut before each page of the file it crosses, at the start of the
// entry the page begins in: a process killed between two writes leaves whole entries, and one
// killed in the middle of a write (the system stops a write only between two pages) can leave
// half written only the entry that write begins with.
//
// Ranges are in bytes from the record's start and begin and end where entries begin and end
// (ten bytes each), or, past the entries, where file-area words do (two bytes each); a write
// of a change that keeps the pointer covers the first four bytes of an entry alone
// (entryParts).

#include <cstdint>
#include <span>
#include <vector>

#include "data/settings_record.h"

namespace veldor {

struct RecordRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t end() const { return offset + length; }
    friend bool operator==(const RecordRange&, const RecordRange&) = default;
};

// The smallest page a Linux system writes by: a write is cut only where its pages meet, and the
// pages of any larger size meet at multiples of this one.
constexpr std::int64_t kWritePage = 4096;

// The entries of conferences `first` to `first + count - 1`.
inline RecordRange entryRange(std::int64_t first, std::int64_t count) {
    return {(first - 1) * kConferenceEntryLength, count * kConferenceEntryLength};
}

// The runs of neighbouring entries of the conferences given in ascending order (one given twice
// counts once).
std::vector<RecordRange> entryRuns(std::span<const std::int64_t> conferenceIndexes);

// Whether `ranges` are ranges of the layout's record: each begins and ends on a boundary, lies
// inside the record and after the one before it, without touching it (neighbours are one run).
bool validRanges(const SettingsLayout& layout, std::span<const RecordRange> ranges);

// Which entries and words of `read` go to the file: `before` holds the bytes of the ranges one
// after another as they were read, `after` the same once changed. Changed: the runs of
// neighbours whose bytes differ. Every: all of them, changed or not.
enum class WriteUnits { Changed, Every };
std::vector<RecordRange> rangesToWrite(const SettingsLayout& layout,
                                       std::span<const RecordRange> read,
                                       std::span<const std::uint8_t> before,
                                       std::span<const std::uint8_t> after, WriteUnits units);

// One write of a record. A write that does not lengthen lies inside one of the ranges read and
// wholly inside the file; one that lengthens reaches the record's end past the end of the file.
struct RecordWrite {
    RecordRange range;
    bool lengthens = false;
    friend bool operator==(const RecordWrite&, const RecordWrite&) = default;
};

// The writes that put `toWrite` into the record at byte `recordStart` of a file of `fileLength`
// bytes. When the file ends before the record does and something is written (or `complete`
// asks for it all the same, so that a user with no record gets one), a last write runs from the
// end of the file (or the start of the first range that reaches past it) to the record's end.
std::vector<RecordWrite> recordWrites(const SettingsLayout& layout,
                                      std::span<const RecordRange> toWrite,
                                      std::int64_t recordStart, std::int64_t fileLength,
                                      bool complete);

// How much of each entry a change writes: the whole entry, or its queued and access words
// alone (its first four bytes), for a change that keeps the pointer and the fourth word as they
// are, so that a pointer another program moves meanwhile, taking no lock, is never written back
// over.
enum class EntryPart { Whole, QueuedAndAccess };
inline constexpr std::int64_t kQueuedAndAccessLength = 4;

// `ranges` (of whole entries and words) as `part` of each entry writes them: the same for
// Whole; for QueuedAndAccess a range of the first four bytes of each entry, one a range, and
// the file-area words as they are.
std::vector<RecordRange> entryParts(const SettingsLayout& layout,
                                    std::span<const RecordRange> ranges, EntryPart part);

// The parts a write of `range` of the record at byte `recordStart` is made in: cut at the start
// of each entry or word that a page of the file begins in, so that no part crosses more than one
// page boundary and that one inside its first entry.
std::vector<RecordRange> cutAtPages(const SettingsLayout& layout, std::int64_t recordStart,
                                    const RecordRange& range);

}  // namespace veldor
