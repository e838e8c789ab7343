#pragma once
// A board opened for a run: the DataPath read from the configuration file, the three counts and
// the host files kept open (USERS.DAT as file 1, MCONF.DAT as file 3). The interactive session
// and the command line's modes open a board in the same way (openBoard, board/open_board.h) and then
// read and write through the same data layer.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "system/numbered_files.h"
#include "data/file_names.h"
#include "data/settings.h"
#include "journal/journal.h"

namespace veldor {

// The configuration file read when no other is named: in the current directory.
inline constexpr std::string_view kConfigFileName = "VELDOR.CFG";

// Handles open for the whole run.
constexpr int kUsersFile = 1;
constexpr int kConferencesFile = 3;

struct Board {
    FileTable files;

    // Fixed when the board is opened.
    std::string configPath;  // the configuration file read, as found
    std::string dataPath;
    BoardFiles boardFiles;  // the names of the four data files, found as DOS finds them
    std::int64_t userCount = 0;
    std::int64_t conferenceCount = 0;
    std::int64_t fileAreaCount = 0;

    SettingsLayout settingsLayout() const { return {conferenceCount, fileAreaCount}; }
    // The journal every write of USERS.SUP goes through first (board/board_journal.h); none:
    // the run writes without one (--no-journal), or writes nothing.
    std::unique_ptr<Journal> journal;

    SettingsFile settingsFile(SettingsAccess access = SettingsAccess::ReadWrite) {
        return {files, boardFiles.settings, settingsLayout(), access, journal.get()};
    }
};

}  // namespace veldor
