#pragma once
// USERS.SUP held open for one pass over many users.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "data/record_writes.h"
#include "data/settings_file.h"
#include "system/numbered_files.h"

namespace veldor {

// USERS.SUP held open for one pass over many users (the command line's network change, report
// and apply) or for the one change of one user that a screen command makes: the file is opened
// once, each user's record is read, changed and written back under its own lock, and the file is
// closed when the pass ends, on every way out.
//
// With a WriteAhead (the file's writeAhead, data/write_ahead.h), what each user's change is
// about to write is told to it first, and nothing is written until it has put that on the disk:
// the pass holds each user's write back, with the record's lock, and when enough is held (or a
// lock must be waited for, the file is replaced, or the pass finishes) the write-ahead syncs
// once and the held writes are made, user after user, each record let go after its write. One
// wait for the disk covers many users so, not one each. finish() then tells it that the change
// is written and on the disk.
class SettingsPass {
  public:
    // What update does with what the change leaves byte for byte as it was read.
    enum class WhenUnchanged {
        NotWritten,  // a pass over many users: no write, and no record past the end
        Completed,   // no write, but a user past the end of the file gets a whole record
        Written,     // every range read is written all the same, and a user past the end of
                     // the file gets a whole record
    };

    // Opens the file for reading and writing, or for reading alone when `file` is ReadOnly; a
    // ReadOnly pass over a missing file opens none, and every record reads as zeros.
    // `part`: how much of each entry that goes to the file is written (data/record_writes.h);
    // the write-ahead is told of each entry whole all the same.
    explicit SettingsPass(const SettingsFile& file,
                          WhenUnchanged whenUnchanged = WhenUnchanged::NotWritten,
                          EntryPart part = EntryPart::Whole);
    ~SettingsPass();
    SettingsPass(const SettingsPass&) = delete;
    SettingsPass& operator=(const SettingsPass&) = delete;

    // What update does with a record that someone else keeps locked through the whole wait.
    enum class WhenLocked {
        Fail,  // ends the program ("Permission denied")
        Skip,  // leaves the record alone, without calling `change`
    };

    // Changes user `user`'s record, all under one lock on the whole record (exclusive; shared
    // when ReadOnly), taken before the read and let go after the write:
    // - first makes sure the file's name still names the file held open
    //   (FileTable::stillNamed); another file put in its place is opened, and used from then on;
    // - reads the ranges (ascending, each on the boundaries of entries or words, error 5
    //   otherwise) one after another into one buffer, and lets `change` alter them there;
    // - writes back only what changed, one write for each run of neighbouring entries that
    //   changed, cut where a run crosses a page of the file (data/record_writes.h), so that what
    //   another program wrote to the rest of the record stays and a process killed part-way
    //   leaves no entry half written. A record the file does not hold whole that gets a write is
    //   written to its end, zeros where nothing was set; what is left unchanged is written as
    //   `whenUnchanged` says. ReadOnly: nothing is written.
    // A write that fails part-way puts back the bytes as read under the lock, with the writes of
    // this change made before it, and ends the program. What was written reaches the disk
    // (fdatasync) at most a second after the last time it did. False when the record was
    // skipped (WhenLocked::Skip). A user whose record cannot lie in a file is error 63 before
    // anything is locked or read.
    using Change = std::function<void(std::span<std::uint8_t>)>;
    bool update(std::int64_t user, std::span<const RecordRange> ranges, const Change& change,
                WhenLocked whenLocked = WhenLocked::Fail);
    // The same over the whole record.
    bool update(std::int64_t user, const Change& change, WhenLocked whenLocked = WhenLocked::Fail);

    // Makes the writes held back for the write-ahead now (it syncs first): for a command that
    // changes one user's record step by step, each step on the disk-bound way before the next.
    void writeHeldNow() { writeHeld(); }

    // Makes the writes held back, then puts what the pass wrote on the disk (fdatasync; nothing
    // more when it wrote nothing since the last time), then tells the write-ahead that the change
    // is written. A pass that wrote ends with it before it reports what it did. A failed
    // fdatasync is a failed write: it ends the program, and syncFailed() says so to whoever
    // counts.
    void finish();

    // How many records the pass has written.
    std::int64_t recordsWritten() const { return recordsWritten_; }
    // True once an fdatasync of the pass has failed: what it wrote is not known to be on the
    // disk.
    bool syncFailed() const { return syncFailed_; }
    // How many users' writes a failure kept from being made (held for the write-ahead when it
    // failed, or after the write that failed): their changes were counted, but never written.
    std::int64_t writesDropped() const { return writesDropped_; }

  private:
    // The name names another file than the one held open, or none: what was written is put on
    // the disk, and the file under the name is opened instead (as the pass's start opens it).
    void reopen();

    using Clock = std::chrono::steady_clock;
    // Writes what the change made of the ranges, the record lying at byte `recordStart`:
    // `before` holds the ranges' bytes one after another as read, `after` as changed.
    void writeChanges(int number, std::int64_t recordStart, std::span<const RecordRange> ranges,
                      std::span<const std::uint8_t> before, std::span<const std::uint8_t> after);
    // The same, the runs to write worked out already (in the record's order), each written as
    // far as the pass's EntryPart says.
    void writeRuns(int number, std::int64_t recordStart, std::span<const RecordRange> ranges,
                   std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                   std::span<const RecordRange> runs);
    // Room in the held area for the bytes of `length` as read then as changed (the writes held
    // are made first when there is none).
    std::span<std::uint8_t> heldSlot(std::size_t length);
    // Tells the write-ahead the runs that change and holds the user's write back, with its lock:
    // its bytes are the last heldSlot's.
    void hold(std::int64_t user, std::span<const RecordRange> ranges, std::size_t length);
    // Has the write-ahead sync, then makes the held writes and lets go of their records.
    void writeHeld();
    // writeHeld, then what was written on the disk.
    void syncWritten();
    // Locks the user's record, first without waiting when writes are held: a record someone
    // else holds is waited for only once the held writes are made, so that no lock is kept
    // through a wait. False: skipped (WhenLocked::Skip), no lock taken.
    bool lockRecord(std::int64_t user, LockMode mode, WhenLocked whenLocked);
    // The bytes of `range` of the record from the ranges read (`packed` holding them one after
    // another), zero where none was read: what a write past the end of the file puts there.
    void compose(std::span<const RecordRange> ranges, std::span<const std::uint8_t> packed,
                 const RecordRange& range, std::vector<std::uint8_t>& into) const;

    const SettingsFile file_;
    const WhenUnchanged whenUnchanged_;
    const EntryPart entryPart_;
    std::optional<NumberedFile> open_;  // none: ReadOnly, and the file is missing
    // Plain memory: a cache line's alignment (BlockBuffer) buys nothing measurable here, where
    // the ranges are entries or records of a few kilobytes (make compare WHICH=network and
    // WHICH=apply, BEFORE= a build with these aligned: within the noise, either way).
    std::vector<std::uint8_t> record_;  // the ranges read, as the change leaves them
    std::vector<std::uint8_t> read_;    // the ranges as read, to compare and to put back
    // A write to the end of a record the file does not hold whole.
    std::vector<std::uint8_t> tail_, tailRead_;
    WriteAhead* const writeAhead_;  // none when the file has none or is opened ReadOnly
    // The writes held back for the write-ahead: for each user the ranges read and those to
    // write (from rangesFrom and writesFrom in heldRanges_) and their bytes as read then as
    // changed (from bytesAt in heldArea_).
    struct Held {
        std::int64_t user = 0;
        std::size_t rangesFrom = 0, rangeCount = 0;
        std::size_t writesFrom = 0, writeCount = 0;
        std::size_t bytesAt = 0, length = 0;
        bool written = false;
    };
    std::vector<Held> held_;
    std::vector<RecordRange> heldRanges_;
    std::vector<std::uint8_t> heldArea_;
    std::size_t heldUsed_ = 0;
    bool unsynced_ = false;        // written since the last fdatasync
    bool syncFailed_ = false;      // set while an fdatasync runs, and kept when it fails
    std::int64_t recordsWritten_ = 0;
    std::int64_t writesDropped_ = 0;
    Clock::time_point lastSync_;  // the pass's start, or its last fdatasync
};

}  // namespace veldor
