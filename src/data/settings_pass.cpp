#include "data/settings_pass.h"

#include <algorithm>
#include <new>

#include "system/program_end.h"

namespace veldor {

namespace {

// How often a long pass puts what it wrote on the disk, so that a stop or a crash loses little.
constexpr std::chrono::seconds kSyncInterval{1};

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

SettingsPass::SettingsPass(const SettingsFile& file, WhenUnchanged whenUnchanged)
    : file_(file), whenUnchanged_(whenUnchanged), lastSync_(Clock::now()) {
    if (file.readsAsMissing()) return;
    open_.emplace(file.files, file.path, FileMode::Binary, 128, file.openAccess());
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
        file_.path,
        [&] {
            if (whenLocked == WhenLocked::Skip) {
                return file_.files.lockRangeUnlessHeld(open_->number(), offset,
                                                       layout.recordLength(), mode);
            }
            file_.files.lockRange(open_->number(), offset, layout.recordLength(), mode);
            return true;
        },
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
    std::size_t at = 0;
    for (const RecordRange& range : ranges) {
        const auto n = static_cast<std::size_t>(range.length);
        file_.files.getRecord(number, offset + range.offset + 1, bytes.subspan(at, n));
        at += n;
    }
    if (!readOnly) {
        const std::span<std::uint8_t> read = room(read_, length);
        std::copy(bytes.begin(), bytes.end(), read.begin());
    }
    change(bytes);
    if (!readOnly) writeChanges(number, offset, ranges, length);
    file_.files.unlockRange(number, offset, layout.recordLength());
    if (unsynced_ && Clock::now() - lastSync_ >= kSyncInterval) finish();
    return true;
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
                                std::span<const RecordRange> ranges, std::size_t length) {
    const SettingsLayout& layout = file_.layout;
    const std::span<const std::uint8_t> before(read_.data(), length);
    const std::span<const std::uint8_t> after(record_.data(), length);
    const bool every = whenUnchanged_ == WhenUnchanged::Written;
    const bool complete = whenUnchanged_ != WhenUnchanged::NotWritten;
    const std::vector<RecordRange> toWrite = rangesToWrite(
        layout, ranges, before, after, every ? WriteUnits::Every : WriteUnits::Changed);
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
    if (!unsynced_ || !open_) return;
    // A failure ends the pass here and leaves the flag set: what was written is not known to be
    // on the disk.
    syncFailed_ = true;
    file_.files.syncData(open_->number());
    syncFailed_ = false;
    unsynced_ = false;
    lastSync_ = Clock::now();
}

void SettingsPass::reopen() {
    // What went into the file it was is put on the disk through the descriptor that wrote it,
    // the one a writeback error is reported to.
    finish();
    open_.reset();
    if (file_.readsAsMissing()) return;
    open_.emplace(file_.files, file_.path, FileMode::Binary, 128, file_.openAccess());
}

}  // namespace veldor
