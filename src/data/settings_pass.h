#pragma once
// USERS.SUP held open for one pass over many users.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "data/settings_file.h"
#include "system/block_buffer.h"
#include "system/numbered_files.h"

namespace veldor {

// USERS.SUP held open for one pass over many users, as the command line's network change and
// report make it: the file is opened once, and each user's whole record is read, changed and
// written back under an exclusive lock on that record alone, taken before the read and let go
// after the write, without an open and a close for every user. The record's bytes as just read
// under the lock are what a write that fails part-way puts back. Opened ReadOnly, each record is
// read under a shared lock and handed over, and nothing is written; a missing file is not opened
// and every record reads as zeros. The file is closed when the pass ends, on every way out.
class SettingsPass {
  public:
    explicit SettingsPass(const SettingsFile& file);
    SettingsPass(const SettingsPass&) = delete;
    SettingsPass& operator=(const SettingsPass&) = delete;

    // Reads user `user`'s record and lets `change` alter it in place; then writes it back (not
    // ReadOnly), all under the one lock.
    void update(std::int64_t user, const std::function<void(std::span<std::uint8_t>)>& change);

  private:
    const SettingsFile file_;
    std::optional<NumberedFile> open_;  // none: ReadOnly, and the file is missing
    BlockBuffer record_;
    BlockBuffer read_;  // the record as read, to put back
};

}  // namespace veldor
