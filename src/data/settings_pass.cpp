#include "data/settings_pass.h"

#include <algorithm>
#include <new>

#include "system/program_end.h"

namespace veldor {

namespace {

// How often a long pass puts what it wrote on the disk, so that a stop or a crash loses little.
constexpr std::chrono::seconds kSyncInterval{1};

// The most users, and bytes of their records, held back for the write-ahead before it syncs: a
// few milliseconds of a pass, so that no record stays locked for long, and one wait for the
// disk for many users.
constexpr std::size_t kMostHeldUsers = 4096;
constexpr std::size_t kMostHeldBytes = 8u << 20;

// The first `size` bytes of the buffer, which grows to hold them and never shrinks: a pass over
// users of changes of many sizes allocates it a few times at most. Error 7 when there is no
// memory for it.
std::span<std::uint8_t> room(std::vector<std::uint8_t>& buffer, std::size_t size) {
    if (buffer.size() < size) {
        try {
            buffer.resize(size);
        } catch (const std::bad_alloc&) {
            fatalError(ErrorCode::OutOfMemory);
        }
    }
    return {buffer.data(), size};
}

}  // namespace

SettingsPass::SettingsPass(const SettingsFile& file, WhenUnchanged whenUnchanged,
                           EntryPart part)
    : file_(file),
      whenUnchanged_(whenUnchanged),
      entryPart_(part),
      writeAhead_(file.access == SettingsAccess::ReadOnly ? nullptr : file.writeAhead),
      lastSync_(Clock::now()) {
    if (file.readsAsMissing()) return;
    open_.emplace(file.files, file.path, FileMode::Binary, 128, file.openAccess());
}

SettingsPass::~SettingsPass() {
    // Writes still held were never made: their records are let go as the file closes.
    if (writeAhead_) writeAhead_->passEnded();
}

bool SettingsPass::lockRecord(std::int64_t user, LockMode mode, WhenLocked whenLocked) {
    const std::int64_t offset = file_.layout.recordOffset(user);
    const std::int64_t length = file_.layout.recordLength();
    if (!held_.empty()) {
        if (file_.files.lockRangeUnlessHeld(open_->number(), offset, length, mode,
                                            LockPatience::OneTry)) {
            return true;
        }
        writeHeld();
    }
    if (whenLocked == WhenLocked::Skip) {
        return file_.files.lockRangeUnlessHeld(open_->number(), offset, length, mode);
    }
    file_.files.lockRange(open_->number(), offset, length, mode);
    return true;
}

bool SettingsPass::update(std::int64_t user, const Change& change, WhenLocked whenLocked) {
    const std::int64_t length = file_.layout.recordLength();
    if (length == 0) return update(user, std::span<const RecordRange>(), change, whenLocked);
    const RecordRange whole{0, length};
    return update(user, std::span(&whole, 1), change, whenLocked);
}

bool SettingsPass::update(std::int64_t user, std::span<const RecordRange> ranges,
                          const Change& change, WhenLocked whenLocked) {
    file_.requireRecordFits(user);
    const SettingsLayout& layout = file_.layout;
    if (!validRanges(layout, ranges)) fatalError(ErrorCode::IllegalFunctionCall);
    // A user changed again (the screen's Network command, conference after conference) is read
    // again only once the write before is made, so that each change is made on the record as
    // the file holds it just then.
    if (!held_.empty() && held_.back().user == user) writeHeld();
    std::size_t length = 0;
    for (const RecordRange& range : ranges) length += static_cast<std::size_t>(range.length);
    const std::span<std::uint8_t> bytes = room(record_, length);
    if (!open_) {
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        change(bytes);
        return true;
    }
    const bool readOnly = file_.access == SettingsAccess::ReadOnly;
    const std::int64_t offset = layout.recordOffset(user);
    const LockMode mode = readOnly ? LockMode::Shared : LockMode::Exclusive;
    // The lock is on the file held open; once it is taken, the name must still name that file,
    // else another program has put a new file in its place (while the lock was awaited, as
    // like as not) and the record is read from that one, under a lock on it.
    const NamedLock lock = lockInTheNamedFile(
        file_.path, [&] { return lockRecord(user, mode, whenLocked); },
        [&] { return file_.files.stillNamed(open_->number()); },
        [&] {
            file_.files.unlockRange(open_->number(), offset, layout.recordLength());
            reopen();
            return open_.has_value();
        });
    if (lock == NamedLock::GivenUp) return false;
    if (lock == NamedLock::Gone) {
        // Read alone, and nothing is there by the name any more: the record reads as zeros.
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        change(bytes);
        return true;
    }
    const int number = open_->number();
    // A write held for the write-ahead keeps its bytes, as read and as changed, in the held
    // area, where they are read and changed in the first place.
    const bool holding = writeAhead_ != nullptr && !readOnly;
    const std::span<std::uint8_t> into = holding ? heldSlot(length) : bytes;
    const std::span<std::uint8_t> changed = holding ? into.subspan(length) : into;
    std::size_t at = 0;
    for (const RecordRange& range : ranges) {
        const auto n = static_cast<std::size_t>(range.length);
        file_.files.getRecord(number, offset + range.offset + 1, changed.subspan(at, n));
        at += n;
    }
    const std::span<std::uint8_t> read = holding ? into.first(length) : room(read_, length);
    if (!readOnly) std::copy(changed.begin(), changed.end(), read.begin());
    change(changed);
    if (readOnly) {
        file_.files.unlockRange(number, offset, layout.recordLength());
        return true;
    }
    if (holding) {
        hold(user, ranges, length);
        if (held_.size() >= kMostHeldUsers || heldUsed_ >= kMostHeldBytes ||
            writeAhead_->wantsSync()) {
            writeHeld();
        }
    } else {
        writeChanges(number, offset, ranges, read, changed);
        file_.files.unlockRange(number, offset, layout.recordLength());
    }
    if ((unsynced_ || !held_.empty()) && Clock::now() - lastSync_ >= kSyncInterval) {
        syncWritten();
    }
    return true;
}

std::span<std::uint8_t> SettingsPass::heldSlot(std::size_t length) {
    // Made once, of room for the most a pass holds and for one user's record whatever its size.
    if (heldArea_.empty()) {
        room(heldArea_, std::max<std::size_t>(
                            kMostHeldBytes, 2 * static_cast<std::size_t>(file_.layout.recordLength())));
    }
    if (heldArea_.size() - heldUsed_ < 2 * length) writeHeld();
    return std::span(heldArea_.data() + heldUsed_, 2 * length);
}

void SettingsPass::hold(std::int64_t user, std::span<const RecordRange> ranges,
                        std::size_t length) {
    const SettingsLayout& layout = file_.layout;
    const std::span<const std::uint8_t> before(heldArea_.data() + heldUsed_, length);
    const std::span<const std::uint8_t> after(heldArea_.data() + heldUsed_ + length, length);
    // The runs whose values change, each with its bytes found among the ranges read; the same
    // runs are what is written, unless the pass writes every range it read.
    const std::vector<RecordRange> runs =
        rangesToWrite(layout, ranges, before, after, WriteUnits::Changed);
    std::size_t read = 0, packed = 0;
    for (const RecordRange& run : runs) {
        while (ranges[read].end() < run.end()) {
            packed += static_cast<std::size_t>(ranges[read].length);
            ++read;
        }
        const auto at = packed + static_cast<std::size_t>(run.offset - ranges[read].offset);
        const auto n = static_cast<std::size_t>(run.length);
        writeAhead_->willWrite(user, run.offset, before.subspan(at, n), after.subspan(at, n));
    }
    const std::span<const RecordRange> toWrite =
        whenUnchanged_ == WhenUnchanged::Written ? ranges : std::span<const RecordRange>(runs);
    held_.push_back({user, heldRanges_.size(), ranges.size(), heldRanges_.size() + ranges.size(),
                     toWrite.size(), heldUsed_, length});
    heldRanges_.insert(heldRanges_.end(), ranges.begin(), ranges.end());
    heldRanges_.insert(heldRanges_.end(), toWrite.begin(), toWrite.end());
    heldUsed_ += 2 * length;
}

void SettingsPass::writeHeld() {
    if (held_.empty()) return;
    try {
        writeAhead_->sync();
    } catch (...) {
        writesDropped_ += static_cast<std::int64_t>(held_.size());
        held_.clear();
        heldRanges_.clear();
        heldUsed_ = 0;
        throw;
    }
    const int number = open_->number();
    const std::int64_t length = file_.layout.recordLength();
    try {
        for (std::size_t i = 0; i < held_.size(); ++i) {
            const Held held = held_[i];
            const std::span<const std::uint8_t> bytes(heldArea_.data() + held.bytesAt,
                                                      2 * held.length);
            const std::int64_t offset = file_.layout.recordOffset(held.user);
            const std::span<const RecordRange> ranges(heldRanges_);
            writeRuns(number, offset, ranges.subspan(held.rangesFrom, held.rangeCount),
                      bytes.first(held.length), bytes.subspan(held.length),
                      ranges.subspan(held.writesFrom, held.writeCount));
            held_[i].written = true;
            // A user with another write held after this one (a screen command that changes
            // one conference after another) keeps the lock until that one is made.
            if (i + 1 == held_.size() || held_[i + 1].user != held.user) {
                file_.files.unlockRange(number, offset, length);
            }
        }
    } catch (...) {
        // The writes not made are dropped (the one that failed put back what it wrote); their
        // records are let go as the file closes.
        std::int64_t made = 0;
        for (std::size_t i = 0; i < held_.size() && held_[i].written; ++i) ++made;
        writesDropped_ += static_cast<std::int64_t>(held_.size()) - made;
        held_.clear();
        heldRanges_.clear();
        heldUsed_ = 0;
        throw;
    }
    held_.clear();
    heldRanges_.clear();
    heldUsed_ = 0;
}

void SettingsPass::syncWritten() {
    writeHeld();
    if (!unsynced_ || !open_) return;
    // A failure leaves the flag set: what was written is not known to be on the disk.
    syncFailed_ = true;
    file_.files.syncData(open_->number());
    syncFailed_ = false;
    unsynced_ = false;
    lastSync_ = Clock::now();
}

void SettingsPass::compose(std::span<const RecordRange> ranges,
                           std::span<const std::uint8_t> packed, const RecordRange& range,
                           std::vector<std::uint8_t>& into) const {
    const std::span<std::uint8_t> bytes = room(into, static_cast<std::size_t>(range.length));
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    std::size_t at = 0;
    for (const RecordRange& read : ranges) {
        const std::int64_t from = std::max(read.offset, range.offset);
        const std::int64_t to = std::min(read.end(), range.end());
        if (from < to) {
            std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(
                                             at + static_cast<std::size_t>(from - read.offset)),
                        to - from, bytes.begin() + (from - range.offset));
        }
        at += static_cast<std::size_t>(read.length);
    }
}

void SettingsPass::writeChanges(int number, std::int64_t recordStart,
                                std::span<const RecordRange> ranges,
                                std::span<const std::uint8_t> before,
                                std::span<const std::uint8_t> after) {
    const bool every = whenUnchanged_ == WhenUnchanged::Written;
    const std::vector<RecordRange> toWrite = rangesToWrite(
        file_.layout, ranges, before, after, every ? WriteUnits::Every : WriteUnits::Changed);
    writeRuns(number, recordStart, ranges, before, after, toWrite);
}

void SettingsPass::writeRuns(int number, std::int64_t recordStart,
                             std::span<const RecordRange> ranges,
                             std::span<const std::uint8_t> before,
                             std::span<const std::uint8_t> after,
                             std::span<const RecordRange> runs) {
    const SettingsLayout& layout = file_.layout;
    const bool complete = whenUnchanged_ != WhenUnchanged::NotWritten;
    // A change that keeps the pointer writes the queued and access words of each entry alone.
    std::vector<RecordRange> parts;
    if (entryPart_ != EntryPart::Whole) parts = entryParts(layout, runs, entryPart_);
    const std::span<const RecordRange> toWrite = entryPart_ == EntryPart::Whole ? runs : parts;
    if (toWrite.empty() && !complete) return;
    const std::int64_t fileLength = file_.files.fileLength(number);
    const std::vector<RecordWrite> writes =
        recordWrites(layout, toWrite, recordStart, fileLength, complete);
    // What each write made before a later one failed: put back, so that a failure leaves the
    // record as it was read.
    struct Made {
        std::int64_t position;
        std::span<const std::uint8_t> was;
    };
    std::vector<Made> made;
    std::size_t read = 0;    // the range read that the next write inside the file lies in
    std::size_t packed = 0;  // where that range's bytes begin in `before` and `after`
    try {
        for (const RecordWrite& write : writes) {
            std::span<const std::uint8_t> now, was;
            if (write.lengthens) {
                compose(ranges, after, write.range, tail_);
                compose(ranges, before, write.range, tailRead_);
                now = {tail_.data(), static_cast<std::size_t>(write.range.length)};
                was = {tailRead_.data(), static_cast<std::size_t>(write.range.length)};
            } else {
                while (ranges[read].end() < write.range.end()) {
                    packed += static_cast<std::size_t>(ranges[read].length);
                    ++read;
                }
                const auto at =
                    packed + static_cast<std::size_t>(write.range.offset - ranges[read].offset);
                const auto n = static_cast<std::size_t>(write.range.length);
                now = after.subspan(at, n);
                was = before.subspan(at, n);
            }
            for (const RecordRange& part : cutAtPages(layout, recordStart, write.range)) {
                const auto from = static_cast<std::size_t>(part.offset - write.range.offset);
                const auto n = static_cast<std::size_t>(part.length);
                const std::int64_t position = recordStart + part.offset + 1;
                if (write.lengthens) {
                    file_.files.putRecord(number, position, now.subspan(from, n));
                } else {
                    file_.files.putRecordChanging(number, position, now.subspan(from, n), 0,
                                                  was.subspan(from, n));
                }
                unsynced_ = true;
                made.push_back({position, was.subspan(from, n)});
                if (made.size() == 1) ++recordsWritten_;
            }
        }
    } catch (...) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            file_.files.restoreBytes(number, it->position, it->was);
        }
        throw;
    }
}

void SettingsPass::finish() {
    syncWritten();
    if (writeAhead_) writeAhead_->changeWritten();
}

void SettingsPass::reopen() {
    // What went into the file it was is put on the disk through the descriptor that wrote it,
    // the one a writeback error is reported to.
    syncWritten();
    open_.reset();
    if (file_.readsAsMissing()) return;
    open_.emplace(file_.files, file_.path, FileMode::Binary, 128, file_.openAccess());
}

}  // namespace veldor
