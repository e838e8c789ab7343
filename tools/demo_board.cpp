// veldor-demo-board DIR (or --help): writes a small, realistic board to try veldor on.
// DIR/VELDOR.CFG names the data directory "board/", and DIR/board/ holds USERS.DAT, MCONF.DAT,
// FAREA.DAT and USERS.SUP: 40 conferences over the local group and three networks, 120 users, and
// settings records for all but the newest accounts. The output is the same on every run and
// machine. Nothing that already exists is overwritten.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "system/program_end.h"
#include "testing/board_builder.h"
#include "testing/demo_board.h"
#include "text/shell_quote.h"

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

constexpr int kUsageStatus = 2;

constexpr const char* kUsage =
    "usage: veldor-demo-board DIR\n"
    "Writes a small demo board to try veldor on: DIR/VELDOR.CFG, and in DIR/board/ the files\n"
    "USERS.DAT, MCONF.DAT, FAREA.DAT and USERS.SUP (120 users, 40 conferences over the local\n"
    "group and three networks). DIR is made when it is missing; nothing that already exists is\n"
    "overwritten. Then it prints the command that starts veldor on the board.\n"
    "  -h, --help   print this text and exit\n"
    "A DIR that begins with '-' is given after '--'.\n";

int refuse(const std::string& what) {
    std::fprintf(stderr, "veldor-demo-board: %s (see 'veldor-demo-board --help')\n", what.c_str());
    return kUsageStatus;
}

// The one DIR of the arguments; --help and a refusal end the run with their status instead.
std::variant<std::string, int> directoryArgument(int argc, char** argv) {
    std::vector<std::string> operands;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "--help" || argument == "-h")) {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            return refuse("unknown option " + veldor::shellQuoted(argument));
        } else {
            operands.emplace_back(argument);
        }
    }
    if (operands.empty()) return refuse("DIR, the directory to write the board into, is missing");
    if (operands.size() > 1) {
        return refuse("unexpected argument " + veldor::shellQuoted(operands[1]));
    }
    return operands.front();
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const auto directory = directoryArgument(argc, argv);
    if (const int* status = std::get_if<int>(&directory)) return *status;
    const fs::path root = std::get<std::string>(directory);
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
