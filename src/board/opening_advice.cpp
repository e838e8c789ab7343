#include "board/opening_advice.h"

#include <unistd.h>

#include <string_view>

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

// A board file did not open.
std::string boardFileAdvice(const ProgramEnd& end, const OpeningState& state) {
    const std::string& dataPath = *state.dataPath;
    if (!missingFile(end.error)) return {};
    const std::string line2 = "line 2 of " + state.configFile;
    if (missingItsSlash(end.file, dataPath)) {
        return line2 + ", '" + dataPath + "', lacks its trailing '/': the board's files are in '" +
               dataPath + "/'";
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

}  // namespace

std::string openingAdvice(const ProgramEnd& end, const OpeningState& state) {
    if (end.kind != ProgramEnd::Kind::Fatal) return {};
    if (!state.dataPath) return configurationAdvice(end, state);
    return boardFileAdvice(end, state);
}

}  // namespace veldor
