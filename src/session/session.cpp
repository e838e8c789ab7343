#include "session/session.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/record_writes.h"

namespace veldor {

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
}

bool refreshUserSettings(Session& session, LockPatience patience) {
    // Read alone: a redraw creates nothing, and a USERS.SUP taken away reads as zeros.
    session.shownRecordInUse =
        !session.settingsFile(SettingsAccess::ReadOnly)
             .loadUserSettingsUnlessLocked(session.currentUser, session.settings, patience);
    if (session.shownRecordInUse) return false;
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
            mode += (i == 0 ? " " : ",") + std::to_string(conferences[i] - 1);
        }
        session.journal->setMode(mode);
    }
    const SettingsFile file = session.settingsFile();
    const std::vector<RecordRange> entries = entryRuns(conferences);
    // Only the answered entries are read and, where the answers change them, written; a user
    // without a record gets a whole one all the same, as every completed Conference command has
    // made it.
    SettingsPass pass(file, SettingsPass::WhenUnchanged::Completed);
    pass.update(session.currentUser, entries,
                [&](std::span<std::uint8_t> bytes) { session.pending.layOverEntries(bytes); });
    pass.finish();
    session.pending.clear();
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
    pass.update(session.currentUser, entries, [](std::span<std::uint8_t> bytes) {
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    });
    pass.finish();
}

}  // namespace veldor
