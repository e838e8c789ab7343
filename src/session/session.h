#pragma once
// The one session state of a run: what start-up fixed (the board: the DataPath, the counts, the
// open host files; and the ConferenceTable) and what the command loop and its commands share
// (the current user, the page shown, the row counter, the current user's settings).

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "board/board.h"
#include "board/conference_table.h"
#include "data/host_records.h"
#include "data/settings.h"
#include "session/page_window.h"

namespace veldor {

// The board as start-up opened it (core/board.h), and the state of the interactive run.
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
    int rowCounter = 0;
    UserSettings settings;
    std::string shownUserName;  // the name text of the last redraw

    ConferenceTable::Entry conference(std::int64_t index) const { return conferenceTable[index]; }
};

// Replaces the current UserSettings with the current user's record from USERS.SUP.
inline void loadUserSettings(Session& session) {
    session.settingsFile().loadUserSettings(session.currentUser, session.settings);
}
inline void saveUserSettings(Session& session, const UserSettings& settings) {
    session.settingsFile().saveUserSettings(session.currentUser, settings);
}

}  // namespace veldor
