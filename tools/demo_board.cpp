// veldor-demo-board DIR: writes a small, realistic board to try veldor on. DIR/VELDOR.CFG names
// the data directory "board/", and DIR/board/ holds USERS.DAT, MCONF.DAT, FAREA.DAT and
// USERS.SUP: 40 conferences over the local group and three networks, 120 users, and settings
// records for all but the newest accounts. The output is the same on every run and machine.
// Nothing that already exists is overwritten.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "system/program_end.h"
#include "testing/board_builder.h"
#include "testing/demo_board.h"

namespace {

// `path` as one word for a POSIX shell: as it stands when it holds only characters no shell
// treats specially, else in single quotes.
std::string shellWord(const std::string& path) {
    if (!path.empty() &&
        path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789/._-+,:@") == std::string::npos) {
        return path;
    }
    std::string word = "'";
    for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The command that starts veldor on the board at `root`, from wherever the user stands: veldor
// is built beside this program and is not on the PATH, so both are named by absolute paths.
std::string startCommand(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error).parent_path() / "veldor";
    const std::string start =
        !error && fs::exists(program, error) ? shellWord(program.string()) : std::string("veldor");
    return "cd " + shellWord(fs::weakly_canonical(fs::absolute(root)).string()) + " && " + start;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "veldor-demo-board: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: veldor-demo-board DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path data = root / "board";
    for (const fs::path& file : {root / "VELDOR.CFG", data / "USERS.DAT", data / "MCONF.DAT",
                                 data / "FAREA.DAT", data / "USERS.SUP"}) {
        std::error_code error;
        if (fs::symlink_status(file, error).type() != fs::file_type::not_found)
            return fail(file.string() + " already exists; nothing written");
    }
    try {
        fs::create_directories(data);
        const veldor::testing::BoardPlan board = veldor::testing::demoBoard();
        veldor::testing::writeBoardFiles(board, data.string() + "/");
        // Written last, so that a board with its VELDOR.CFG is always complete.
        veldor::testing::writeConfig(root.string(), board.configFirstLine, "board/");
    } catch (const veldor::ProgramEnd& end) {
        return fail(veldor::errorReportLine(end));
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    std::printf("demo board written; to start veldor on it: %s\n", startCommand(root).c_str());
    return 0;
}
