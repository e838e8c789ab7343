#include "board/opening_advice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "data/file_names.h"

namespace veldor {

namespace {

// " (/srv/bbs)": the current directory, or nothing when the system will not say.
std::string currentDirectoryText() {
    std::string path(4096, '\0');
    if (::getcwd(path.data(), path.size()) == nullptr) return {};
    path.resize(path.find('\0'));
    return " (" + path + ")";
}

bool missingFile(ErrorCode error) {
    return error == ErrorCode::FileNotFound || error == ErrorCode::PathNotFound;
}

// The configuration file did not open or read.
std::string configurationAdvice(const ProgramEnd& end, const OpeningState& state) {
    if (end.error == ErrorCode::FileNotFound && !state.configNamed) {
        return state.configFile + " is read from the current directory" + currentDirectoryText() +
               ": start veldor in the board's directory, or name the file with --config FILE";
    }
    if (end.error == ErrorCode::InputPastEndOfFile) {
        return state.configFile +
               " has no line 2: line 1 is any text, line 2 the board's data directory with its "
               "trailing '/'";
    }
    return {};
}

// True when the failing name, the data path glued to a file's name, is missing while the same
// file is there once a '/' is put between them.
bool missingItsSlash(const std::string& failed, const std::string& dataPath) {
    if (dataPath.empty() || dataPath.back() == '/' || !failed.starts_with(dataPath)) return false;
    try {
        return findDosName(dataPath + "/" + failed.substr(dataPath.size())).exists;
    } catch (const ProgramEnd&) {
        return false;  // two names that differ only in case: no advice to give
    }
}

// Whether a file of that name (as DOS finds it) is there.
bool boardFileThere(const std::string& path) {
    try {
        return findDosName(path).exists;
    } catch (const ProgramEnd&) {
        return true;  // two names that differ only in case: something is there
    }
}

// Whether the path begins with a DOS drive: a letter and a colon ("C:").
bool hasDrive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Line 2 written as the board names its directory under DOS ("C:\BBS\DATA\"): a drive, or
// backslashes, which no Linux directory of a board has.
bool isDosPath(const std::string& dataPath) {
    return hasDrive(dataPath) || dataPath.find('\\') != std::string::npos;
}

std::string dosPathAdvice(const std::string& line2, const std::string& dataPath) {
    std::string advice = line2 + ", '" + dataPath +
                         "', is a DOS path: give the board's data directory as Linux names it, "
                         "in the directory the DOS emulator mounts";
    if (hasDrive(dataPath)) {
        // The example: the rest of the path under a mount of /srv/dos, with slashes.
        std::string rest = dataPath.substr(2);
        for (char& c : rest) {
            if (c == '\\') c = '/';
        }
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
        if (!rest.empty() && rest.back() != '/') rest += '/';
        advice += " as drive " + dataPath.substr(0, 2) + " (for example '/srv/dos/" + rest +
                  "' when it mounts '/srv/dos')";
    }
    return advice + ", with its trailing '/'";
}

// The board files other than the failing one that are in the data directory, by their names.
std::vector<std::string> otherBoardFilesThere(const std::string& failed,
                                              const std::string& dataPath) {
    std::vector<std::string> there;
    for (const char* name : {"FAREA.DAT", "USERS.DAT", "MCONF.DAT"}) {
        const std::string path = dataPath + name;
        if (path != failed && boardFileThere(path)) there.emplace_back(name);
    }
    return there;
}

// A board file did not open; `directoryMissing` when the directory it was looked for in is not
// there (end.file then names that directory).
std::string boardFileAdvice(const ProgramEnd& end, const OpeningState& state,
                            bool directoryMissing) {
    const std::string& dataPath = *state.dataPath;
    if (!missingFile(end.error)) return {};
    const std::string line2 = "line 2 of " + state.configFile;
    if (missingItsSlash(end.file, dataPath)) {
        return line2 + ", '" + dataPath + "', lacks its trailing '/': the board's files are in '" +
               dataPath + "/'";
    }
    if (isDosPath(dataPath)) return dosPathAdvice(line2, dataPath);
    if (directoryMissing && !dataPath.empty() && dataPath.front() == '/') {
        return line2 + ", '" + dataPath +
               "', names a directory that is not there: give the board's data directory, with "
               "its trailing '/'";
    }
    // The directory is the board's, but this one file is not in it: no word on where the
    // directory was looked for.
    if (!directoryMissing && end.file.starts_with(dataPath)) {
        const std::vector<std::string> there = otherBoardFilesThere(end.file, dataPath);
        if (!there.empty()) {
            std::string advice = "the data directory";
            if (!dataPath.empty()) advice += " '" + dataPath + "'";
            advice += " holds " + there.front();
            if (there.size() > 1) advice += " and " + there.back();
            return advice + " but no " + end.file.substr(dataPath.size());
        }
    }
    if (dataPath.empty()) {
        return line2 + " is empty, which names the current directory" + currentDirectoryText() +
               ": give the board's data directory there, with its trailing '/'";
    }
    if (dataPath.front() != '/') {
        return line2 + ", '" + dataPath +
               "', is relative: it was taken from the current directory" + currentDirectoryText() +
               "; an absolute data directory finds the board from anywhere";
    }
    return {};
}

// The directory a name lies in, as the name writes it ("/srv/bbs/" of "/srv/bbs/FAREA.DAT"),
// when that directory does not exist; empty otherwise, and for a name in the current
// directory.
std::string missingDirectoryOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string directory = name.substr(0, slash + 1);
    struct stat status {};
    if (::stat(directory.c_str(), &status) == 0) return {};
    return errno == ENOENT || errno == ENOTDIR ? directory : std::string();
}

}  // namespace

void adviseOnOpening(ProgramEnd& end, const OpeningState& state) {
    if (end.kind != ProgramEnd::Kind::Fatal) return;
    if (!state.dataPath) {
        end.advice = configurationAdvice(end, state);
        return;
    }
    // A data directory that is not there is what the line names, not the first file looked
    // for in it.
    bool directoryMissing = false;
    if (end.error == ErrorCode::PathNotFound) {
        const std::string directory = missingDirectoryOf(end.file);
        directoryMissing = !directory.empty();
        if (directoryMissing) end.file = directory;
    }
    end.advice = boardFileAdvice(end, state, directoryMissing);
}

}  // namespace veldor
