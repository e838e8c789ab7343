#pragma once
// USERS.SUP one record at a time: each load or update of a user's record opens the file, locks
// the record, reads it (and, for an update, writes it back), and closes the file again.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/settings_record.h"
#include "data/write_ahead.h"
#include "system/numbered_files.h"

namespace veldor {

// The settings file of one board: its path (DataPath + "USERS.SUP", as found at start-up) and
// record layout. Each load or update opens the file under the lowest free number (creating it
// when missing), locks the user's record (FileTable::lockRange), makes its positioned reads and
// (for an update) its write, and closes it again, which releases the lock; the file is closed
// on every way out, a failure included. A record that someone else keeps locked for five
// seconds ends the program with "Permission denied", before anything is written.
//
// Opened ReadOnly (for a report, a dry run, or the screen's reads), the file is opened for reading alone and a file
// that does not exist is never created: every record then reads as zeros, as a missing file's
// records do.
enum class SettingsAccess { ReadWrite, ReadOnly };

struct SettingsFile {
    FileTable& files;
    std::string path;
    SettingsLayout layout;
    SettingsAccess access = SettingsAccess::ReadWrite;
    // Who keeps what each pass writes ahead of the write (the journal); none: nobody.
    WriteAhead* writeAhead = nullptr;

    // Reads the entry of conference `conferenceIndex` of the user's record, lets `change` turn
    // it into another and writes that entry back (and, when the file does not hold the record
    // whole, the rest of the record to its end, zeros where nothing was set), under one
    // exclusive lock on the whole record held from before the read until after the write, so
    // that no other writer that locks can come between them and nothing else of the record is
    // written over.
    void updateSettingsEntry(
        std::int64_t user, std::int64_t conferenceIndex,
        const std::function<ConferenceEntry(const ConferenceEntry&)>& change) const;
    // Updating a file opened ReadOnly is error 5, before anything is opened. A user
    // below 1, or one whose record would lie past what a file can hold, is error 63 (naming the
    // file for the latter), before anything is opened, locked, read or written.
    void requireRecordFits(std::int64_t user) const;

    // Why the running user may not write the file, in the system's words ("Permission denied",
    // "Read-only file system"), or empty when it may, as far as the system tells without
    // opening it: for a file that is not there, whether it may be created in its directory.
    // Nothing is opened, created or written. A trouble of another kind (an I/O error) is left
    // to the write, which reports it.
    std::string writeRefusal() const;
    // Ends the run with Permission denied, naming the file and that reason, when writeRefusal
    // gives one: a pass that writes is refused before its first user.
    void requireWritable() const;

    // Replaces `into` with the user's record, read under a shared lock straight into its tables
    // (and on a big-endian host made its values there), so the record is never held twice. Tables
    // of the board's size are written in place: a change of user allocates nothing. Into a new
    // table, which is zero already, a large record comes a block at a time and only the pages it
    // makes other than zero are written.
    void loadUserSettings(std::int64_t user, UserSettings& into) const;
    // The same for a reader that can go on showing what it read before (a redraw): false, with
    // `into` as it was, when another program keeps the record locked past the wait (past the
    // first try with OneTry). Only a write must get its lock.
    bool loadUserSettingsUnlessLocked(std::int64_t user, UserSettings& into,
                                      LockPatience patience) const;
    // The same without taking the lock at all, for a reader that must show something of a
    // record another program keeps locked past the wait: the bytes as the file holds them at
    // that moment, which a write under way may have left half done.
    void loadUserSettingsWithoutLock(std::int64_t user, UserSettings& into) const;
    UserSettings loadUserSettings(std::int64_t user) const {
        UserSettings settings;
        loadUserSettings(user, settings);
        return settings;
    }

  private:
    friend class SettingsPass;
    // How the file is opened: for reading alone when ReadOnly.
    Access openAccess() const;
    // Opens the file under the lowest free number.
    NumberedFile open() const;
    // True when the file is opened ReadOnly and nothing is there by its name: every record
    // then reads as zeros, and nothing is opened.
    bool readsAsMissing() const;
    // Reads the user's whole record from the open file; true when all of it was in the file
    // (none read as zero past the end).
    bool readRecord(int number, std::int64_t user, std::span<std::uint8_t> record) const;
    // Writes the user's whole record to the open file; the file grows as needed. A write that
    // fails part-way puts back what it covered and writes zeros over what it stored past the
    // file's old end (FileTable::putRecord), never cutting the file back.
    void writeRecord(int number, std::int64_t user, std::span<const std::uint8_t> record) const;

    // open(), with the user's record locked, and the name still naming the file opened once
    // the lock is held (opened again when another file took its place meanwhile).
    NumberedFile openLocked(std::int64_t user, LockMode mode) const;
    // The same, waiting for a record another program keeps locked as `patience` says: nothing
    // (and no file open) when it stays held. Null: as openLocked, the run ended then.
    std::optional<NumberedFile> openLockedUnlessHeld(std::int64_t user, LockMode mode,
                                                     const LockPatience* patience) const;
    // loadUserSettings, waiting for the lock as `patience` says (null: as a write does, the
    // run ended when it stays held), or taking none with LoadLock::None.
    enum class LoadLock { Shared, None };
    bool load(std::int64_t user, UserSettings& into, const LockPatience* patience,
              LoadLock lock = LoadLock::Shared) const;
};

// How a lock on a record of USERS.SUP is taken where another program may save the file by
// writing a new one and renaming it over the name: once `lock` holds the lock on the file open,
// `stillNamed` asks whether the name still names that file; when it names another,
// `letGoAndReopen` lets go of the file and opens the name again (false: nothing is there by it
// any more), and the lock is taken there. A file replaced again and again, 100 times for one
// record, ends the run with "Path/File access error".
enum class NamedLock {
    Held,     // the lock is held on the file the name names
    GivenUp,  // `lock` gave up: another program keeps the record locked
    Gone,     // nothing is there by the name any more
};
template <typename Lock, typename StillNamed, typename LetGoAndReopen>
NamedLock lockInTheNamedFile(const std::string& path, Lock lock, StillNamed stillNamed,
                             LetGoAndReopen letGoAndReopen) {
    constexpr int kMostReopens = 100;
    for (int reopened = 0;; ++reopened) {
        if (!lock()) return NamedLock::GivenUp;
        if (stillNamed()) return NamedLock::Held;
        if (reopened == kMostReopens) {
            fileError(ErrorCode::PathFileAccessError, path,
                      "replaced by another file again and again while it was being written");
        }
        if (!letGoAndReopen()) return NamedLock::Gone;
    }
}

}  // namespace veldor
