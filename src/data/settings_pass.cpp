#include "data/settings_pass.h"

#include <algorithm>
#include <cstring>

#include "system/program_end.h"

namespace veldor {

namespace {

// How often a long pass puts what it wrote on the disk, so that a stop or a crash loses little.
constexpr std::chrono::seconds kSyncInterval{1};

}  // namespace

SettingsPass::SettingsPass(const SettingsFile& file, PassWrites writes)
    : file_(file), writes_(writes), lastSync_(Clock::now()) {
    const auto length = static_cast<std::size_t>(file.layout.recordLength());
    record_.resize(length);
    if (file.readsAsMissing()) return;
    if (file.access != SettingsAccess::ReadOnly) read_.resize(length);
    open_.emplace(file.files, file.path, FileMode::Binary, 128, file.openAccess());
}

bool SettingsPass::update(std::int64_t user,
                          const std::function<void(std::span<std::uint8_t>)>& change) {
    file_.requireRecordFits(user);
    const SettingsLayout& layout = file_.layout;
    const std::span<std::uint8_t> record = record_.span();
    if (!open_) {
        std::fill(record.begin(), record.end(), std::uint8_t{0});
        change(record);
        return false;
    }
    const int number = open_->number();
    const bool readOnly = file_.access == SettingsAccess::ReadOnly;
    const std::int64_t offset = layout.recordOffset(user);
    file_.files.lockRange(number, offset, layout.recordLength(),
                          readOnly ? LockMode::Shared : LockMode::Exclusive);
    const bool whole = file_.readRecord(number, user, record);
    if (!readOnly) std::copy(record.begin(), record.end(), read_.data());
    change(record);
    // Bytes past the end read as zeros: a record there that stays all zeros is unchanged too.
    const bool write =
        !readOnly && !record.empty() &&
        (writes_ == PassWrites::EveryRecord ||
         std::memcmp(record.data(), read_.data(), record.size()) != 0);
    if (write) {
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
    return write;
}

void SettingsPass::finish() {
    if (!unsynced_ || !open_) return;
    file_.files.syncData(open_->number());
    unsynced_ = false;
    lastSync_ = Clock::now();
}

}  // namespace veldor
