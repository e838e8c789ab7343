#pragma once
// A journal's bytes read back (journal_format.h). The reader goes from the start to the first
// place that is not a whole, sound record of the format: a record cut short, a checksum that does
// not match, a type or a payload no writer makes, a change named before its Begin or after its
// Complete, a run outside the record of its change's board. It stops there and says where and
// what; every change before it stands, with the runs read before it. Nothing of the damaged part
// is taken: a change whose records go on past the damage reads as incomplete, with what came
// before. Pure.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "journal/journal_format.h"

namespace veldor {

// One run a change wrote: `length` bytes of user `user`'s record from byte `offset`; the bytes
// before and after lie in the journal's bytes (JournalContents::before and ::after).
struct JournalRun {
    static constexpr std::size_t kZeros = static_cast<std::size_t>(-1);
    std::int64_t user = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    // Where the bytes before and after begin in the journal's bytes; kZeros: all zero.
    std::size_t beforeAt = 0;
    std::size_t afterAt = 0;
};

struct JournalChange {
    ChangeHeader header;
    bool complete = false;
    std::vector<JournalRun> runs;  // in the order they were written
    std::uint64_t recordBytes = 0;  // the bytes of its records in the journal
    // While it is open: where the bytes before and after of its last run of each offset and
    // length lie (none yet: kNone), for a run kept as the same as last time.
    struct LastRun {
        static constexpr std::size_t kNone = static_cast<std::size_t>(-2);
        std::size_t before = kNone;
        std::size_t after = kNone;
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, LastRun> lastRuns;
};

struct JournalDamage {
    std::uint64_t offset = 0;  // the first byte of the record that is not sound
    std::string what;          // "checksum does not match"
    bool cutShort = false;     // the file ends inside that record: a write cut off
};

struct JournalContents {
    std::vector<std::uint8_t> bytes;
    std::optional<JournalBoard> board;  // none: an empty file, or no journal at all
    std::vector<JournalChange> changes;  // in the order of their Begin
    std::optional<JournalDamage> damage;
    std::uint64_t intactEnd = 0;  // the end of the last sound record

    std::span<const std::uint8_t> before(const JournalRun& run) const {
        return bytesAt(run.beforeAt, run.length);
    }
    std::span<const std::uint8_t> after(const JournalRun& run) const {
        return bytesAt(run.afterAt, run.length);
    }
    std::span<const std::uint8_t> bytesAt(std::size_t at, std::size_t length) const;
    // The change of that id, or null.
    const JournalChange* change(std::uint64_t id) const;
};

// Reads `bytes`, a whole journal file. An empty file is a journal with nothing in it yet (no
// board); a file that does not begin as a journal is damage at offset 0, "not a journal".
JournalContents readJournal(std::vector<std::uint8_t> bytes);

// Reads on from `contents.intactEnd` to the end of its bytes, to which more have been added
// since (by another run writing the same journal), as readJournal would have read them.
void readJournalOn(JournalContents& contents);

// The journal of `contents`, written again: the start, then each change as its Begin, its Writes
// and, when complete, its Complete. What readJournal gives of it is the same changes again.
std::vector<std::uint8_t> writeJournal(const JournalBoard& board,
                                       std::span<const JournalChange> changes,
                                       const JournalContents& from);

}  // namespace veldor
