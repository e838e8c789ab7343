#pragma once
// The one session state of a run: what start-up fixed (the DataPath, the counts, the open host
// files, the ConferenceTable) and what the command loop and its commands share (the current user,
// the page shown, the row counter, the current user's settings).

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/numbered_files.h"
#include "data/file_names.h"
#include "data/host_records.h"
#include "data/settings.h"
#include "screen/page_window.h"

namespace veldor {

// Handles open for the whole run.
constexpr int kUsersFile = 1;
constexpr int kConferencesFile = 3;

struct ConferenceTableEntry {
    FieldText<conference_field::kNameWidth> name;  // inline: no allocation per conference
    std::int16_t isPrivate = 0;
    std::int32_t highMessage = 0;
};

struct Session {
    // A termination signal that arrives while a record lock is awaited ends the run there.
    explicit Session(Console& sessionConsole) : console(sessionConsole) {
        files.setLockWaitHook([this] { console.safePoint(); });
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Console& console;
    FileTable files;

    // Fixed at start-up.
    std::string dataPath;
    BoardFiles boardFiles;  // the names of the four data files, found as DOS finds them
    std::int64_t userCount = 0;
    std::int64_t conferenceCount = 0;
    std::int64_t fileAreaCount = 0;
    std::vector<ConferenceTableEntry> conferenceTable;  // conference index c is [c - 1]

    // Shared by the command loop and the commands.
    std::int64_t currentUser = 1;
    PageWindow page;
    int rowCounter = 0;
    UserSettings settings;
    std::string shownUserName;  // the name text of the last redraw

    SettingsLayout settingsLayout() const { return {conferenceCount, fileAreaCount}; }
    SettingsFile settingsFile() { return {files, boardFiles.settings, settingsLayout()}; }
    const ConferenceTableEntry& conference(std::int64_t index) const {
        return conferenceTable[index - 1];
    }
};

// Replaces the current UserSettings with the current user's record from USERS.SUP.
inline void loadUserSettings(Session& session) {
    session.settings = session.settingsFile().loadUserSettings(session.currentUser);
}
inline void saveUserSettings(Session& session, const UserSettings& settings) {
    session.settingsFile().saveUserSettings(session.currentUser, settings);
}

}  // namespace veldor
