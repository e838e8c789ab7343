#pragma once
// The one session state of a run: what start-up fixed (the board: the DataPath, the counts, the
// open host files; and the ConferenceTable) and what the command loop and its commands share
// (the current user, the page shown, the current user's settings and the operator's changes to
// them that are not in the file yet), and what the account screen's last drawing left (the
// row counter, the name shown).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/conference_table.h"
#include "console/console.h"
#include "data/host_records.h"
#include "data/settings.h"
#include "session/page_window.h"
#include "session/pending_changes.h"
#include "session/written_changes.h"

namespace veldor {

// The board as start-up opened it (board/board.h), and the state of the interactive run.
struct Session : Board {
    // A termination signal that arrives while a record lock is awaited ends the run there.
    explicit Session(Console& sessionConsole) : console(sessionConsole) {
        files.setLockWaitHook([this] { console.safePoint(); });
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Console& console;

    // Fixed at start-up.
    ConferenceTable conferenceTable;

    // Shared by the command loop and the commands.
    std::int64_t currentUser = 1;
    PageWindow page;
    // The current user's record as last read, with the pending changes laid over it: a copy
    // for drawing and for the dialogs, never written back as it stands.
    UserSettings settings;
    PendingChanges pending;
    // What the commands wrote lately, watched for another program that puts it back.
    WrittenChanges written;
    // The screen's message line (row 24): drawn by every redraw until the next key.
    std::string messageLine;

    // Whether the key wait may trust the file system to report what other programs change in
    // the shown files (inotify). False: it looks at them once a second instead, as it does on
    // a network mount; the tests of that look set it.
    bool filesReportChanges = true;

    // Why USERS.SUP may not be written, in the system's words, as it was last looked at (at
    // start-up, and before each command that writes); empty when it may. The screen says so.
    std::string settingsWriteRefusal;
    // True when the shown record was kept locked by another program at its last reading: the
    // screen shows what was read without the lock, or what was last read, and says so.
    bool shownRecordInUse = false;

    // Written by the account screen's drawing alone (screen/account_screen.h).
    int rowCounter = 0;         // the table rows the last redraw drew, counted from 0
    std::string shownUserName;  // the name text of the last redraw

    ConferenceTable::Entry conference(std::int64_t index) const { return conferenceTable[index]; }
};

// Replaces the current UserSettings with the current user's record from USERS.SUP and drops the
// pending changes: a change of user, or the reload after a command that wrote the file. Every
// read of the screen opens the file for reading alone and never creates it: a missing USERS.SUP
// reads as zeros. A record another program keeps locked past the wait is read without the lock
// all the same, and shownRecordInUse says so, until a later read gets the lock. This read and
// the one below look for a written field put back (noteWrites).
void loadUserSettings(Session& session);
// Reads the current user's record as the file holds it now and lays the pending changes over
// it, as every redraw does. A record another program keeps locked past the wait (past the first
// try with OneTry) is not read: false, shownRecordInUse, and the settings stay as last read,
// with the pending changes over them, so that the screen goes on showing them.
bool refreshUserSettings(Session& session, LockPatience patience = LockPatience::UpToLimit);
// One entry of the current user's record as a write found it and as it left it.
struct EntryWrite {
    std::int64_t conferenceIndex = 0;
    ConferenceEntry before;
    ConferenceEntry after;
};
// Notes the entries a write has put in the file (written, and on the disk), for the look for a
// put-back that every read of the record makes: a field found at the value it replaced again
// within a few seconds puts "User 3, conference 22: your change was put back by another program"
// on the message line.
void noteWrites(Session& session, std::span<const EntryWrite> writes);
// Looks again at whether USERS.SUP may be written (settingsWriteRefusal): true when it may.
bool settingsWritable(Session& session);
// Writes the pending changes into the current user's record: under one exclusive lock on the
// record the answered entries are read again, the changes are laid over them (each field only
// where the file still holds the value it replaced) and what they change is written back, one
// write for each run of neighbouring entries; every other entry and every file-area word stays
// as the file holds it. The changes are then in the file, on the disk (fdatasync), and no
// longer pending.
void writePendingChanges(Session& session);
// Sets every conference entry of the current user's record to zero, in one write under one
// exclusive lock, leaving the file-area words as the file holds them; on the disk when it
// returns.
void clearConferenceEntries(Session& session);

}  // namespace veldor
