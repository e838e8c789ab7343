#include "session/session.h"

#include <algorithm>

namespace veldor {

void loadUserSettings(Session& session) {
    session.pending.clear();
    session.settingsFile().loadUserSettings(session.currentUser, session.settings);
}

bool refreshUserSettings(Session& session, LockPatience patience) {
    // Read alone: a redraw creates nothing, and a USERS.SUP taken away reads as zeros.
    if (!session.settingsFile(SettingsAccess::ReadOnly)
             .loadUserSettingsUnlessLocked(session.currentUser, session.settings, patience)) {
        return false;
    }
    session.pending.layOver(session.settings);
    return true;
}

void requireSettingsWritable(Session& session) {
    session.settingsFile().requireWritable();
}

void writePendingChanges(Session& session) {
    const SettingsFile file = session.settingsFile();
    // Written even when nothing changes, so that a user without a record gets one, as every
    // completed Conference command has made it.
    SettingsPass pass(file, SettingsPass::WhenUnchanged::Written);
    pass.update(session.currentUser,
                [&](std::span<std::uint8_t> record) { session.pending.layOver(record); });
    pass.finish();
    session.pending.clear();
}

void clearConferenceEntries(Session& session) {
    const SettingsFile file = session.settingsFile();
    const auto entries = static_cast<std::size_t>(session.conferenceCount * kConferenceEntryLength);
    // Written even when nothing changes, so that a user without a record gets one, as every
    // Repair has made it.
    SettingsPass pass(file, SettingsPass::WhenUnchanged::Written);
    pass.update(session.currentUser, [&](std::span<std::uint8_t> record) {
        std::fill(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(entries),
                  std::uint8_t{0});
    });
    pass.finish();
}

}  // namespace veldor
