// VELDOR.CFG: the input is the whole file, and the board is opened from it in a directory of the
// target's own that holds a board in board/ (its names in capitals), one in lower/ (in small
// letters, as a DOS emulator creates them) and two files in twice/ that differ only in case.
// The lines are worked out here by the rule the manual gives (a line ends at CR LF, LF CR, CR or
// LF; Ctrl+Z or the end of the file ends the text; zero bytes are dropped), and the opened board
// is checked against them: its DataPath is exactly line 2, every file it found lies under that
// DataPath, and its counts are those of the files found. A file of fewer than two lines fails
// with "Input past end of file"; a board whose three files are there under their exact names
// opens.
//
// A line 2 that could lead out of the directory (an absolute path, or "..") is not tried: the
// target never looks outside its own directory.

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/open_board.h"
#include "system/program_end.h"
#include "testing/board_builder.h"

namespace {

using veldor::ErrorCode;

constexpr std::size_t kLongestLine = 32767;

const std::string& rootDirectory() {
    static veldor::testing::TempDir directory;
    static const bool ready = [] {
        namespace fs = std::filesystem;
        const std::string root = directory.path();
        using veldor::testing::writeWholeFile;
        const auto file = [](const std::string& path, std::size_t length) {
            writeWholeFile(path, std::vector<std::uint8_t>(length, 0x41));
        };
        fs::create_directory(root + "/board");
        file(root + "/board/FAREA.DAT", 2 * 1280 + 7);
        file(root + "/board/USERS.DAT", 3 * 256);
        file(root + "/board/MCONF.DAT", 5 * 256 + 255);
        fs::create_directory(root + "/lower");
        file(root + "/lower/farea.dat", 1280);
        file(root + "/lower/users.dat", 7 * 256);
        file(root + "/lower/Mconf.Dat", 2 * 256);
        fs::create_directory(root + "/twice");
        file(root + "/twice/FAREA.DAT", 0);
        file(root + "/twice/users.dat", 256);
        file(root + "/twice/Users.Dat", 512);
        file(root + "/twice/MCONF.DAT", 256);
        return fs::is_directory(root + "/twice");
    }();
    if (!ready) std::abort();
    return directory.path();
}

// The text's lines as a text file is read: the first `wanted` of them, fewer when the text ends
// first; `tooLong` when one of them is longer than a text may be.
struct Lines {
    std::vector<std::string> lines;
    bool tooLong = false;
};
Lines textLines(std::string_view text, std::size_t wanted) {
    Lines out;
    std::size_t at = 0;
    bool ended = false;
    while (out.lines.size() < wanted) {
        if (ended || at >= text.size() || text[at] == 26) return out;
        std::string line;
        while (at < text.size()) {
            const char byte = text[at];
            if (byte == 26) {
                ended = true;
                break;
            }
            ++at;
            if (byte == '\n' || byte == '\r') {
                const char pair = byte == '\n' ? '\r' : '\n';
                if (at < text.size() && text[at] == pair) ++at;
                break;
            }
            if (byte == '\0') continue;
            if (line.size() == kLongestLine) {
                out.tooLong = true;
                return out;
            }
            line.push_back(byte);
        }
        out.lines.push_back(line);
    }
    return out;
}

bool staysInside(std::string_view path) {
    return !path.starts_with('/') && path.find("..") == std::string_view::npos;
}

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::int64_t lengthOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) std::abort();
    return status.st_size;
}

// The file found for `name` under the DataPath: the DataPath itself, then a name that is `name`
// with only the letter case of A to Z changed.
bool foundUnder(const std::string& found, const std::string& dataPath, std::string_view name) {
    if (found.size() != dataPath.size() + name.size() || !found.starts_with(dataPath)) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char a = found[dataPath.size() + i], b = name[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Lines lines = textLines(text, 2);
    if (lines.lines.size() == 2 && !staysInside(lines.lines[1])) return 0;
    const std::string& root = rootDirectory();
    veldor::testing::writeWholeFile(root + "/VELDOR.CFG", std::string(text));

    veldor::Board board;
    std::optional<veldor::ProgramEnd> failure;
    {
        // A relative DataPath is taken from the working directory: the target's own, for the
        // open alone (libFuzzer writes what it finds into the one it was started in).
        veldor::testing::ScopedWorkingDirectory inRoot(root);
        try {
            veldor::openBoard(board);
        } catch (const veldor::ProgramEnd& end) {
            failure = end;
        }
        board.files.closeAll();
    }

    if (lines.tooLong) {
        if (!failure || failure->error != ErrorCode::OutOfStringSpace) std::abort();
        return 0;
    }
    if (lines.lines.size() < 2) {
        if (!failure || failure->error != ErrorCode::InputPastEndOfFile) std::abort();
        return 0;
    }
    const std::string& dataPath = lines.lines[1];
    if (failure) {
        // The configuration was read: what failed is the board's files.
        if (failure->kind != veldor::ProgramEnd::Kind::Fatal ||
            failure->error == ErrorCode::InputPastEndOfFile ||
            failure->error == ErrorCode::OutOfStringSpace) {
            std::abort();
        }
        const std::string at = root + "/" + dataPath;
        if (isRegularFile(at + "FAREA.DAT") && isRegularFile(at + "USERS.DAT") &&
            isRegularFile(at + "MCONF.DAT")) {
            std::abort();
        }
        return 0;
    }
    if (board.dataPath != dataPath) std::abort();
    const veldor::BoardFiles& files = board.boardFiles;
    if (!foundUnder(files.fileAreas, dataPath, "FAREA.DAT") ||
        !foundUnder(files.users, dataPath, "USERS.DAT") ||
        !foundUnder(files.conferences, dataPath, "MCONF.DAT") ||
        !foundUnder(files.settings, dataPath, "USERS.SUP")) {
        std::abort();
    }
    const auto inRoot = [&root](const std::string& path) { return root + "/" + path; };
    if (board.fileAreaCount != lengthOf(inRoot(files.fileAreas)) / 1280 ||
        board.userCount != lengthOf(inRoot(files.users)) / 256 ||
        board.conferenceCount != lengthOf(inRoot(files.conferences)) / 256) {
        std::abort();
    }
    return 0;
}
