#include "board/open_board.h"

#include <cstdint>
#include <span>

#include "board/opening_advice.h"
#include "data/file_names.h"
#include "data/host_records.h"

namespace veldor {

namespace {

constexpr int kConfigFile = 1;
constexpr int kFileAreasFile = 1;

// MCONF.DAT is read for the table in blocks of this many records (128 KiB), as cat reads a
// file: the load costs about what one sequential read of it does.
constexpr std::int64_t kTableRecordsPerBlock = 512;

void readConfiguration(Board& board, const std::string& configFile) {
    FileTable& files = board.files;
    board.configPath = findDosName(configFile).path;
    files.openFile(board.configPath, FileMode::TextInput, kConfigFile);
    files.readFileLine(kConfigFile);  // the first line is not used
    board.dataPath = files.readFileLine(kConfigFile);
    files.closeFile(kConfigFile);
}

// Opens the board files named under the DataPath read, and counts them.
void openBoardFiles(Board& board) {
    FileTable& files = board.files;

    // The board's three record files are only read: each must exist, and a missing one ends
    // the run before anything is created. USERS.SUP is created, when it is missing, by the
    // first settings write (or read, on the screen), after all three were found.
    board.boardFiles = findBoardFiles(board.dataPath);
    const BoardFiles& names = board.boardFiles;

    // Only the length of FAREA.DAT is used; its record length plays no part.
    files.openFile(names.fileAreas, FileMode::Random, kFileAreasFile, 128,
                   Access::ExistingReadOnly);
    board.fileAreaCount = recordCount(files.fileLength(kFileAreasFile), kFileAreaRecordLength);
    files.closeFile(kFileAreasFile);

    files.openFile(names.users, FileMode::Random, kUsersFile, kHostRecordLength,
                   Access::ExistingReadOnly);
    // A USERS.SUP that this run creates is the board's as USERS.DAT is, so that the board, which
    // may run as another user than the tool, can write it.
    files.setCreationModel(names.users);
    board.userCount = recordCount(files.fileLength(kUsersFile), kHostRecordLength);

    files.openFile(names.conferences, FileMode::Random, kConferencesFile, kHostRecordLength,
                   Access::ExistingReadOnly);
    board.conferenceCount = recordCount(files.fileLength(kConferencesFile), kHostRecordLength);
}

}  // namespace

void loadConferenceTable(FileTable& files, int number, std::int64_t count, ConferenceTable& table) {
    table.reset(count);
    forEachHostRecordBlock(
        files, number, count,
        [&table](std::int64_t, std::span<const std::uint8_t> records) {
            table.add(records);
            return NextBlock::Read;
        },
        kTableRecordsPerBlock);
}

void openBoard(Board& board, const std::string& configFile) {
    // VELDOR.CFG named by --config is read from the current directory all the same.
    OpeningState state{configFile, configFile != kConfigFileName};
    try {
        readConfiguration(board, configFile);
        state.dataPath = board.dataPath;
        openBoardFiles(board);
    } catch (ProgramEnd& end) {
        // The same end goes on up, with what to do about it where the cause is plain.
        if (end.advice.empty()) adviseOnOpening(end, state);
        throw;
    }
}

void recheckBoardFiles(Board& board) {
    board.boardFiles.settings = findBoardFiles(board.dataPath).settings;
}

}  // namespace veldor
