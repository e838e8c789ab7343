/*
 * Works out where a board's journal lies and which data directory and owner it belongs to, from
 * what openBoard left in the board, so the board must be opened first.
 */
#include "board/board_journal.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "system/program_end.h"

namespace veldor {

namespace {

// "VELDOR.CFG" gives ".", "/VELDOR.CFG" gives "/" and "/srv/bbs/VELDOR.CFG" gives "/srv/bbs".
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

JournalPlace journalPlace(const Board& board, const JournalChoice& choice) {
    JournalPlace place;
    place.path = choice.path.value_or(directoryOf(board.configPath) + "/" +
                                      std::string(kJournalFileName));
    place.sizeBound = choice.sizeBound;
    // The DataPath is a prefix of the files' names: "" is the current directory.
    const std::string directory = board.dataPath.empty() ? "." : board.dataPath;
    char resolved[PATH_MAX];
    // Whatever the cause, the error code is PathNotFound; only the text from errno tells causes
    // apart.
    if (::realpath(directory.c_str(), resolved) == nullptr) {
        fileError(ErrorCode::PathNotFound, directory, std::strerror(errno));
    }
    place.dataDirectory = resolved;
    struct stat status {};
    if (::stat(resolved, &status) == 0) {
        place.dataDevice = status.st_dev;
        place.dataInode = status.st_ino;
    }
    // The owner is that of USERS.DAT, not of the directory. This reuses `status`, so the device
    // and inode must be taken before it.
    if (::stat(board.boardFiles.users.c_str(), &status) == 0) place.boardOwner = status.st_uid;
    return place;
}

void useJournal(Board& board, const JournalChoice& choice) {
    if (choice.none) {
        board.journal.reset();
        return;
    }
    board.journal =
        std::make_unique<Journal>(board.files, journalPlace(board, choice), board.settingsLayout());
}

}  // namespace veldor
