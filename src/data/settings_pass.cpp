#include "data/settings_pass.h"

#include <algorithm>

#include "system/program_end.h"

namespace veldor {

namespace {

// How often a long pass puts what it wrote on the disk, so that a stop or a crash loses little.
constexpr std::chrono::seconds kSyncInterval{1};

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
    const int number = open_->number();
    const bool readOnly = file_.access == SettingsAccess::ReadOnly;
    const std::int64_t offset = layout.recordOffset(user);
    const LockMode mode = readOnly ? LockMode::Shared : LockMode::Exclusive;
    if (whenLocked == WhenLocked::Skip) {
        if (!file_.files.lockRangeUnlessHeld(number, offset, layout.recordLength(), mode)) {
            return false;
        }
    } else {
        file_.files.lockRange(number, offset, layout.recordLength(), mode);
    }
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
    }
    file_.files.unlockRange(number, offset, layout.recordLength());
    if (unsynced_ && Clock::now() - lastSync_ >= kSyncInterval) finish();
    return true;
}

void SettingsPass::finish() {
    if (!unsynced_ || !open_) return;
    file_.files.syncData(open_->number());
    unsynced_ = false;
    lastSync_ = Clock::now();
}

}  // namespace veldor
