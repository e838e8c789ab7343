#include "data/settings_pass.h"

#include <algorithm>

#include "system/program_end.h"

namespace veldor {

namespace {

// How often a long pass puts what it wrote on the disk, so that a stop or a crash loses little.
constexpr std::chrono::seconds kSyncInterval{1};
// A file put in place of the one held open is opened again, for one record, this many times
// at most.
constexpr int kMostReopens = 100;

}  // namespace

SettingsPass::SettingsPass(const SettingsFile& file, WhenUnchanged whenUnchanged)
    : file_(file), whenUnchanged_(whenUnchanged), lastSync_(Clock::now()) {
    const auto length = static_cast<std::size_t>(file.layout.recordLength());
    record_.resize(length);
    if (file.readsAsMissing()) return;
    if (file.access != SettingsAccess::ReadOnly) read_.resize(length);
    open_.emplace(file.files, file.path, FileMode::Binary, 128, file.openAccess());
}

bool SettingsPass::update(std::int64_t user,
                          const std::function<void(std::span<std::uint8_t>)>& change,
                          WhenLocked whenLocked) {
    file_.requireRecordFits(user);
    const SettingsLayout& layout = file_.layout;
    const std::span<std::uint8_t> record = record_.span();
    if (!open_) {
        std::fill(record.begin(), record.end(), std::uint8_t{0});
        change(record);
        return true;
    }
    const bool readOnly = file_.access == SettingsAccess::ReadOnly;
    const std::int64_t offset = layout.recordOffset(user);
    const LockMode mode = readOnly ? LockMode::Shared : LockMode::Exclusive;
    // The lock is on the file held open; once it is taken, the name must still name that file,
    // else another program has put a new file in its place (while the lock was awaited, as
    // like as not) and the record is read from that one, under a lock on it.
    for (int reopened = 0;; ++reopened) {
        if (whenLocked == WhenLocked::Skip) {
            if (!file_.files.lockRangeUnlessHeld(open_->number(), offset, layout.recordLength(),
                                                 mode)) {
                return false;
            }
        } else {
            file_.files.lockRange(open_->number(), offset, layout.recordLength(), mode);
        }
        if (file_.files.stillNamed(open_->number())) break;
        file_.files.unlockRange(open_->number(), offset, layout.recordLength());
        if (reopened == kMostReopens) {
            fileError(ErrorCode::PathFileAccessError, file_.path,
                      "replaced by another file again and again while it was being written");
        }
        reopen();
        if (!open_) {
            // Read alone, and nothing is there by the name any more: the record reads as zeros.
            std::fill(record.begin(), record.end(), std::uint8_t{0});
            change(record);
            return true;
        }
    }
    const int number = open_->number();
    const bool whole = file_.readRecord(number, user, record);
    if (!readOnly) std::copy(record.begin(), record.end(), read_.data());
    change(record);
    // A record the change left as it was is not written, unless the pass says otherwise: a user
    // past the end then keeps having none.
    if (!readOnly && !record.empty() &&
        (whenUnchanged_ == WhenUnchanged::Written ||
         !std::equal(record.begin(), record.end(), read_.data()))) {
        if (whole) {
            // The record was read whole under the lock: the bytes as read are all a write that
            // fails part-way has to put back, and the file keeps its length.
            file_.files.putRecordChanging(number, offset + 1, record, 0, read_.span());
        } else {
            file_.writeRecord(number, user, record);
        }
        unsynced_ = true;
        ++recordsWritten_;
    }
    file_.files.unlockRange(number, offset, layout.recordLength());
    if (unsynced_ && Clock::now() - lastSync_ >= kSyncInterval) finish();
    return true;
}

void SettingsPass::finish() {
    if (!unsynced_ || !open_) return;
    // A failure leaves the flag set: what was written is not known to be on the disk.
    syncing_ = true;
    file_.files.syncData(open_->number());
    syncing_ = false;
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
