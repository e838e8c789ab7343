#pragma once
// USERS.SUP held open for one pass over many users.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "data/settings_file.h"
#include "system/block_buffer.h"
#include "system/numbered_files.h"

namespace veldor {

// USERS.SUP held open for one pass over many users, as the network change, the apply and the
// report make it (and, for one user, a command of the screen that writes): the file is opened once,
// and each user's whole record is read, changed and written back under an exclusive lock on that
// record alone, taken before the read and let go after the write, without an open and a close for
// every user. The record's bytes as just read under the lock are what a write that fails part-way
// puts back. A record that the change leaves byte for byte as read is not written: the file keeps
// its time and length, and a user past the end of the file whose record stays zero gets none.
// Opened ReadOnly, each record is read under a shared lock and handed over, and nothing is written;
// a missing file is not opened and every record reads as zeros. The file is closed when the pass
// ends, on every way out.
//
// What is written reaches the disk (fdatasync) at most a second after the last time it did,
// while the pass goes on, and at finish(), which a pass that wrote must end with before it
// reports what it did. A failed fdatasync is a failed write.
//
// Before each record is read, under its lock, the pass makes sure that the file's name still
// names the file it holds open (FileTable::stillNamed); when another file has been put in its
// place, that one is opened, and the record read and written there.
class SettingsPass {
  public:
    // What update does with a record that the change leaves byte for byte as it was read.
    enum class WhenUnchanged {
        NotWritten,  // a pass over many users: no write, and no record past the end
        Written,     // one command on one user: written all the same, so a user past the end
                     // of the file gets a record
    };

    explicit SettingsPass(const SettingsFile& file,
                          WhenUnchanged whenUnchanged = WhenUnchanged::NotWritten);
    SettingsPass(const SettingsPass&) = delete;
    SettingsPass& operator=(const SettingsPass&) = delete;

    // What update does with a record that someone else keeps locked through the whole wait.
    enum class WhenLocked {
        Fail,  // ends the program ("Permission denied")
        Skip,  // leaves the record alone, without calling `change`
    };

    // Reads user `user`'s record and lets `change` alter it in place; then writes it back (not
    // ReadOnly, and only when it changed unless the pass writes unchanged records too), all under
    // the one lock. False when the record was skipped. A user whose record cannot lie in a file
    // is error 63 before anything is locked or read.
    bool update(std::int64_t user, const std::function<void(std::span<std::uint8_t>)>& change,
                WhenLocked whenLocked = WhenLocked::Fail);

    // Puts what the pass wrote on the disk; nothing when it wrote nothing since the last time.
    void finish();

    // How many records the pass has written.
    std::int64_t recordsWritten() const { return recordsWritten_; }
    // True once an fdatasync of the pass has failed: what it wrote is not known to be on the
    // disk.
    bool syncFailed() const { return syncing_; }

  private:
    // The name names another file than the one held open, or none: what was written is put on
    // the disk, and the file under the name is opened instead (as the pass's start opens it).
    void reopen();

    using Clock = std::chrono::steady_clock;
    const SettingsFile file_;
    const WhenUnchanged whenUnchanged_;
    std::optional<NumberedFile> open_;  // none: ReadOnly, and the file is missing
    BlockBuffer record_;
    BlockBuffer read_;       // the record as read, to put back
    bool unsynced_ = false;  // written since the last fdatasync
    bool syncing_ = false;   // an fdatasync begun and not (yet) done
    std::int64_t recordsWritten_ = 0;
    Clock::time_point lastSync_;  // the pass's start, or its last fdatasync
};

}  // namespace veldor
