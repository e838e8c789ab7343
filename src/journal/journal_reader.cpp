/*
 * Reads a journal's bytes into changes and their runs, and writes changes out again as a fresh
 * journal. Reader walks the records from intactEnd on, checks the frame and checksum of each, and
 * hands the payload to the method for its type, which draws values through Fields and adds to the
 * shared JournalContents. The first thing that does not hold is noted as damage and ends the walk,
 * with the changes before it kept. Runs hold positions in the journal's bytes, not copies, so they
 * can be used only with the contents they were read from.
 */
#include "journal/journal_reader.h"

#include <algorithm>
#include <cstring>

#include "data/byte_order.h"
#include "journal/crc32c.h"

namespace veldor {

namespace {

// Takes the fields of one payload in turn; once a field runs past the payload's end, `good`
// is false and every later field reads as zero.
class Fields {
  public:
    Fields(std::span<const std::uint8_t> payload, std::size_t base)
        : payload_(payload), base_(base) {}
    bool good() const { return good_; }
    bool atEnd() const { return at_ == payload_.size(); }
    std::size_t position() const { return base_ + at_; }  // in the journal's bytes

    std::span<const std::uint8_t> take(std::size_t length) {
        // The bytes left are compared with the length, since at_ never passes the size; a sum of
        // at_ and a length read from the file might overflow.
        if (!good_ || payload_.size() - at_ < length) {
            good_ = false;
            return {};
        }
        const auto bytes = payload_.subspan(at_, length);
        at_ += length;
        return bytes;
    }
    std::uint8_t uint8() {
        const auto bytes = take(1);
        // take() may just have cleared good_ and returned an empty span, so good_ is asked before
        // the byte is touched.
        return good_ ? bytes[0] : 0;
    }
    std::uint16_t uint16() {
        const auto bytes = take(2);
        return good_ ? static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8) : 0;
    }
    std::uint32_t uint32() {
        const auto bytes = take(4);
        return good_ ? loadUint32(bytes) : 0;
    }
    std::uint64_t uint64() {
        const auto bytes = take(8);
        return good_ ? loadUint64(bytes) : 0;
    }
    std::string text(std::size_t length) {
        const auto bytes = take(length);
        return good_ ? std::string(bytes.begin(), bytes.end()) : std::string();
    }

  private:
    std::span<const std::uint8_t> payload_;
    std::size_t base_;
    std::size_t at_ = 0;
    bool good_ = true;
};

// Whether byte `at` of a record of the change's shape is where an entry or a word begins.
bool onBoundary(const ChangeHeader& change, std::uint64_t at) {
    // Entries of 10 bytes come first, then words of 2. With 3 conferences and 4 file areas the
    // record is 38 bytes: 20, 30 (where the words begin), 32 and 38 (the end) are boundaries, 25
    // and 33 are not.
    const auto entries = static_cast<std::uint64_t>(change.conferenceCount) * 10;
    if (at > static_cast<std::uint64_t>(change.recordLength())) return false;
    return at <= entries ? at % 10 == 0 : (at - entries) % 2 == 0;
}

// The most conferences and file areas a change's board may have: a record of the board's
// largest shape, 32-bit offsets.
constexpr std::uint64_t kMostUnits = 0x0FFFFFFF;

class Reader {
  public:
    explicit Reader(JournalContents& contents) : contents_(contents) {}

    void readOn() {
        // A later call goes on where the last sound record ended, so bytes added since are read
        // without walking the earlier records again. Damage still noted in the contents keeps the
        // loop from starting.
        std::uint64_t at = contents_.intactEnd;
        const std::vector<std::uint8_t>& bytes = contents_.bytes;
        if (at == 0) {
            // An empty file is a journal with nothing in it, not a damaged one.
            if (bytes.empty()) return;
            if (bytes.size() < kJournalMagic.size() ||
                std::memcmp(bytes.data(), kJournalMagic.data(), kJournalMagic.size()) != 0) {
                // A file cut short inside the eight bytes is a start that was never finished.
                const bool start = std::memcmp(bytes.data(), kJournalMagic.data(),
                                               std::min(bytes.size(), kJournalMagic.size())) == 0;
                damage(0, start ? "cut short" : "not a journal", start);
                return;
            }
            at = kJournalMagic.size();
            contents_.intactEnd = at;
        }
        while (at < bytes.size() && !contents_.damage) {
            const std::size_t left = bytes.size() - at;
            if (left < kRecordHeaderLength) return damage(at, "cut short", true);
            const auto header = std::span(bytes).subspan(at, kRecordHeaderLength);
            const std::uint32_t length = loadUint32(header.subspan(4, 4));
            // Checked before the bytes left are: a length no writer produces is damage proper, and
            // must not pass for a torn end, which may be cut off.
            if (length > kMostPayload) return damage(at, "a record longer than any written");
            if (left - kRecordHeaderLength < length) return damage(at, "cut short", true);
            const auto record = std::span(bytes).subspan(at, kRecordHeaderLength + length);
            // The checksum covers the length too, so this can only be checked once the length is
            // known to fit in the bytes there are.
            if (crc32c(record.subspan(4)) != loadUint32(header.first(4))) {
                return damage(at, "checksum does not match");
            }
            if (!take(static_cast<RecordType>(record[8]), record.subspan(kRecordHeaderLength),
                      at)) {
                return;
            }
            // Reached only once take() has accepted the record, so intactEnd never lies past a
            // record that is whole but says something wrong.
            at += record.size();
            contents_.intactEnd = at;
        }
    }

  private:
    void damage(std::uint64_t at, std::string what, bool cutShort = false) {
        contents_.damage = JournalDamage{at, std::move(what), cutShort};
    }

    // Takes one sound record; false, with the damage noted, when what it says does not hold.
    bool take(RecordType type, std::span<const std::uint8_t> payload, std::uint64_t at) {
        Fields fields(payload, at + kRecordHeaderLength);
        const bool first = !contents_.board;
        // Two rules in one test: the first record must be a Board, and no later one may be. It
        // also means the other methods can count on contents_.board being set.
        if (first != (type == RecordType::Board)) {
            damage(at, first ? "no board record first" : "a second board record");
            return false;
        }
        switch (type) {
            case RecordType::Board: return takeBoard(fields, at);
            case RecordType::Begin: return takeBegin(fields, at, payload.size());
            case RecordType::Writes: return takeWrites(fields, at, payload.size());
            case RecordType::Complete: return takeComplete(fields, at, payload.size());
        }
        // The type is cast from a raw byte, so it may be none of the four values above.
        damage(at, "a record of unknown type " + std::to_string(static_cast<int>(type)));
        return false;
    }

    bool takeBoard(Fields& fields, std::uint64_t at) {
        JournalBoard board;
        board.lowestKept = fields.uint64();
        // If the length cannot be read it comes back as 0 with good() false, so one check after
        // the last field covers them all. The atEnd() check refuses bytes left over.
        board.dataDirectory = fields.text(fields.uint32());
        if (!fields.good() || !fields.atEnd() || board.lowestKept == 0) {
            damage(at, "a board record out of form");
            return false;
        }
        contents_.board = std::move(board);
        return true;
    }

    bool takeBegin(Fields& fields, std::uint64_t at, std::size_t length) {
        JournalChange change;
        ChangeHeader& header = change.header;
        header.id = fields.uint64();
        header.time = static_cast<std::int64_t>(fields.uint64());
        header.uid = fields.uint32();
        header.userName = fields.text(fields.uint16());
        header.mode = fields.text(fields.uint16());
        const std::uint64_t conferences = fields.uint64();
        const std::uint64_t fileAreas = fields.uint64();
        // The bounds are checked while the counts are still unsigned, before recordLength()
        // multiplies them. At the most, 268435455 * 10 + 268435455 * 2 = 3221225460, which still
        // fits a 32-bit offset.
        if (!fields.good() || !fields.atEnd() || conferences > kMostUnits ||
            fileAreas > kMostUnits) {
            damage(at, "a change's start out of form");
            return false;
        }
        // Ids must rise strictly, though they may leave gaps: with a lowest kept of 5, a first
        // change 7 is taken, and the next must be 8 or more. openChange() and
        // JournalContents::change() both search by this order.
        const std::uint64_t lowest = contents_.changes.empty()
                                         ? contents_.board->lowestKept
                                         : contents_.changes.back().header.id + 1;
        if (header.id < lowest) {
            damage(at, "change " + std::to_string(header.id) + " out of order");
            return false;
        }
        header.conferenceCount = static_cast<std::int64_t>(conferences);
        header.fileAreaCount = static_cast<std::int64_t>(fileAreas);
        // Counts the header as well as the payload; each later record of the change adds its own,
        // so the sum is what the change takes up in the file.
        change.recordBytes = kRecordHeaderLength + length;
        contents_.changes.push_back(std::move(change));
        return true;
    }

    // The change that a Writes or Complete record names, when it is begun and not complete.
    JournalChange* openChange(std::uint64_t id) {
        // Changes made at once are few; the one named is nearly always the last.
        for (auto it = contents_.changes.rbegin(); it != contents_.changes.rend(); ++it) {
            if (it->header.id == id) return it->complete ? nullptr : &*it;
            // Ids only fall from here on, so a smaller one means the change wanted is not there.
            if (it->header.id < id) break;
        }
        return nullptr;
    }

    bool takeWrites(Fields& fields, std::uint64_t at, std::size_t length) {
        const std::uint64_t id = fields.uint64();
        JournalChange* change = fields.good() ? openChange(id) : nullptr;
        if (!change) {
            damage(at, "writes of no open change");
            return false;
        }
        // Remembered so that a record refused halfway leaves none of its runs behind; runs from
        // the change's earlier records stay.
        const std::size_t runsBefore = change->runs.size();
        const auto recordLength = static_cast<std::uint64_t>(change->header.recordLength());
        bool sound = true;
        while (sound && !fields.atEnd()) {
            const auto user = static_cast<std::int64_t>(fields.uint64());
            const std::uint32_t count = fields.uint32();
            // A count of 0 is refused, as the writer only writes a user when it has a run to go
            // with it.
            sound = fields.good() && user >= 1 && count >= 1;
            for (std::uint32_t i = 0; sound && i < count; ++i) {
                JournalRun run;
                run.user = user;
                run.offset = fields.uint32();
                run.length = fields.uint16();
                const std::uint8_t form = fields.uint8();
                // Added in 64 bits, so an offset near the top of 32 bits cannot wrap round to a
                // small end and pass the check against the record's length.
                const std::uint64_t end = std::uint64_t{run.offset} + run.length;
                // Both ends must lie on a boundary, so that a run covers whole entries or words.
                // The top four bits of the form are unused and must be zero, which also leaves
                // form >> 2 below with no more than two bits.
                sound = fields.good() && run.length > 0 && run.length <= kMostRunPiece &&
                        end <= recordLength && onBoundary(change->header, run.offset) &&
                        onBoundary(change->header, end) && (form >> 4) == 0;
                if (!sound) break;
                JournalChange::LastRun& last = change->lastRuns[{run.offset, run.length}];
                // The bytes before come first in the payload, so they must be placed first. A form
                // of 9 splits into 9 & 3 = 1, zeros before, and 9 >> 2 = 2, the same as last time
                // after.
                sound = placeBytes(fields, form & 3, run.length, last.before, run.beforeAt) &&
                        placeBytes(fields, form >> 2, run.length, last.after, run.afterAt);
                if (sound) change->runs.push_back(run);
            }
        }
        if (!sound) {
            change->runs.resize(runsBefore);
            damage(at, "a write out of form");
            return false;
        }
        change->recordBytes += kRecordHeaderLength + length;
        return true;
    }

    // Where a run's bytes before or after lie, as its form says, taking them from the payload
    // when they are given; `last` is where the same run's lay the last time, and becomes this.
    static bool placeBytes(Fields& fields, unsigned form, std::uint32_t length, std::size_t& last,
                           std::size_t& at) {
        // Mirrors WritesRecords::formOf: `last` must follow the same steps as the writer's memory
        // did, or a later "as last time" would point at the wrong bytes.
        switch (static_cast<RunBytes>(form)) {
            case RunBytes::Given:
                // The position is taken before the bytes are, as take() moves it on. Should they
                // run past the payload, good() below turns the run down.
                at = fields.position();
                fields.take(length);
                break;
            case RunBytes::Zero: at = JournalRun::kZeros; break;
            case RunBytes::AsLastTime:
                // A repeat with nothing before it to repeat cannot be resolved.
                if (last == JournalChange::LastRun::kNone) return false;
                at = last;
                return true;
            default: return false;
        }
        last = at;
        return fields.good();
    }

    bool takeComplete(Fields& fields, std::uint64_t at, std::size_t length) {
        const std::uint64_t id = fields.uint64();
        JournalChange* change = fields.good() && fields.atEnd() ? openChange(id) : nullptr;
        if (!change) {
            damage(at, "the end of no open change");
            return false;
        }
        change->complete = true;
        // openChange() no longer returns a complete change, so no further run can refer back to
        // these, and their memory is let go.
        change->lastRuns.clear();
        change->recordBytes += kRecordHeaderLength + length;
        return true;
    }

    JournalContents& contents_;
};

}  // namespace

std::span<const std::uint8_t> JournalContents::bytesAt(std::size_t at, std::size_t length) const {
    // One shared block serves every run of zeros. It is long enough because takeWrites() accepts
    // no run longer than kMostRunPiece.
    static constexpr std::uint8_t kZeroBytes[kMostRunPiece] = {};
    if (at == JournalRun::kZeros) return std::span(kZeroBytes, length);
    // A view into `bytes`, not a copy: it holds only as long as that vector is neither changed nor
    // destroyed.
    return std::span(bytes).subspan(at, length);
}

const JournalChange* JournalContents::change(std::uint64_t id) const {
    // A binary search, which relies on the rising ids that takeBegin() enforces.
    const auto found = std::lower_bound(
        changes.begin(), changes.end(), id,
        [](const JournalChange& change, std::uint64_t wanted) { return change.header.id < wanted; });
    return found != changes.end() && found->header.id == id ? &*found : nullptr;
}

JournalContents readJournal(std::vector<std::uint8_t> bytes) {
    JournalContents contents;
    contents.bytes = std::move(bytes);
    readJournalOn(contents);
    return contents;
}

void readJournalOn(JournalContents& contents) {
    Reader(contents).readOn();
}

std::vector<std::uint8_t> writeJournal(const JournalBoard& board,
                                       std::span<const JournalChange> changes,
                                       const JournalContents& from) {
    std::vector<std::uint8_t> out;
    // For the result to be read back, board.lowestKept must be no higher than the first change's
    // id, and the changes must be in order of id.
    appendJournalStart(out, board);
    for (const JournalChange& change : changes) {
        appendBegin(out, change.header);
        // A new one for each change, so its memory of last runs starts empty. Repeats are thus
        // worked out afresh within the change, and never refer to a change that is not being
        // written.
        WritesRecords writes(out, change.header.id);
        for (const JournalRun& run : change.runs) {
            // Zeros and repeats are turned back into their full bytes through `from`, which must
            // be the contents these runs were read from, since their positions are in its bytes.
            writes.add(run.user, run.offset, from.before(run), from.after(run));
        }
        writes.close();
        // A change without its Complete stays without one, so it still reads as incomplete.
        // Records of changes that were interleaved come out one change after another.
        if (change.complete) appendComplete(out, change.header.id);
    }
    return out;
}

}  // namespace veldor
