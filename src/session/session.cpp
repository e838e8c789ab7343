#include "session/session.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/record_writes.h"

namespace veldor {

namespace {

// The record as just read, before any pending change is laid over it: a field the commands wrote
// lately that holds the value it replaced again is said on the message line.
void lookForPutBack(Session& session) {
    if (session.written.empty()) return;
    if (const auto putBack = session.written.findPutBack(session.currentUser, session.settings,
                                                         WrittenChanges::Clock::now())) {
        session.messageLine = putBackNotice(*putBack);
    }
}

// The entries of `conferences` (ascending), packed one after another in `entries` as a pass
// reads them.
std::vector<EntryWrite> entriesRead(std::span<const std::int64_t> conferences,
                                    std::span<const std::uint8_t> entries) {
    std::vector<EntryWrite> writes;
    writes.reserve(conferences.size());
    for (std::size_t i = 0; i < conferences.size(); ++i) {
        const ConferenceEntry entry =
            loadEntry(entries.subspan(i * kConferenceEntryLength, kConferenceEntryLength));
        writes.push_back({conferences[i], entry, entry});
    }
    return writes;
}

}  // namespace

void loadUserSettings(Session& session) {
    session.pending.clear();
    const SettingsFile file = session.settingsFile(SettingsAccess::ReadOnly);
    session.shownRecordInUse = !file.loadUserSettingsUnlessLocked(
        session.currentUser, session.settings, LockPatience::UpToLimit);
    // Another program keeps the record locked past the wait: the screen shows it as the file
    // holds it, rather than nothing, and reads it again under the lock once it is let go.
    if (session.shownRecordInUse) {
        file.loadUserSettingsWithoutLock(session.currentUser, session.settings);
    }
    lookForPutBack(session);
}

void noteWrites(Session& session, std::span<const EntryWrite> writes) {
    const auto now = WrittenChanges::Clock::now();
    for (const EntryWrite& write : writes) {
        session.written.note(session.currentUser, write.conferenceIndex, write.before, write.after,
                             now);
    }
}

bool refreshUserSettings(Session& session, LockPatience patience) {
    // Read alone: a redraw creates nothing, and a USERS.SUP taken away reads as zeros.
    session.shownRecordInUse =
        !session.settingsFile(SettingsAccess::ReadOnly)
             .loadUserSettingsUnlessLocked(session.currentUser, session.settings, patience);
    if (session.shownRecordInUse) return false;
    lookForPutBack(session);
    session.pending.layOver(session.settings);
    return true;
}

bool settingsWritable(Session& session) {
    session.settingsWriteRefusal = session.settingsFile().writeRefusal();
    return session.settingsWriteRefusal.empty();
}

void writePendingChanges(Session& session) {
    const std::vector<std::int64_t> conferences = session.pending.conferences();
    if (session.journal) {
        std::string mode = "C conference";
        for (std::size_t i = 0; i < conferences.size(); ++i) {
            mode += i == 0 ? ' ' : ',';
            mode += std::to_string(conferences[i] - 1);
        }
        session.journal->setMode(mode);
    }
    const SettingsFile file = session.settingsFile();
    const std::vector<RecordRange> entries = entryRuns(conferences);
    // Only the answered entries are read and, where the answers change them, written; a user
    // without a record gets a whole one all the same, as every completed Conference command has
    // made it.
    SettingsPass pass(file, SettingsPass::WhenUnchanged::Completed);
    std::vector<EntryWrite> writes;
    pass.update(session.currentUser, entries, [&](std::span<std::uint8_t> bytes) {
        writes = entriesRead(conferences, bytes);
        session.pending.layOverEntries(bytes);
        for (std::size_t i = 0; i < writes.size(); ++i) {
            writes[i].after =
                loadEntry(bytes.subspan(i * kConferenceEntryLength, kConferenceEntryLength));
        }
    });
    pass.finish();
    session.pending.clear();
    noteWrites(session, writes);
}

void clearConferenceEntries(Session& session) {
    if (session.journal) session.journal->setMode("R");
    const SettingsFile file = session.settingsFile();
    // Every conference entry, zeroed, in one write even where they are zero already; the
    // file-area words are neither read nor written (a user without a record gets a whole one,
    // its words zero, as every Repair has made it).
    SettingsPass pass(file, SettingsPass::WhenUnchanged::Written);
    const RecordRange all = entryRange(1, session.conferenceCount);
    const std::span<const RecordRange> entries =
        all.length > 0 ? std::span(&all, 1) : std::span<const RecordRange>();
    std::vector<EntryWrite> writes;
    pass.update(session.currentUser, entries, [&](std::span<std::uint8_t> bytes) {
        // The entries that were not zero are what the write changes.
        for (std::size_t at = 0; at < bytes.size(); at += kConferenceEntryLength) {
            const ConferenceEntry entry = loadEntry(bytes.subspan(at, kConferenceEntryLength));
            if (entry != ConferenceEntry{}) {
                const auto index = static_cast<std::int64_t>(at / kConferenceEntryLength) + 1;
                writes.push_back({index, entry, ConferenceEntry{}});
            }
        }
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    });
    pass.finish();
    noteWrites(session, writes);
}

}  // namespace veldor
