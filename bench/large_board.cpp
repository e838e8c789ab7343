// veldor-large-board DIR CONFERENCES USERS: writes a board of the given size to measure the
// program on, with DIR/VELDOR.CFG naming the data directory "board/". The users are "Caller
// Number 1" upwards; users 1 and 2 have settings records, the rest none yet. Nothing that
// already exists is overwritten.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_boards.h"
#include "testing/board_builder.h"

int main(int argc, char** argv) {
    using namespace veldor::testing;
    if (argc != 4) {
        std::fprintf(stderr, "usage: veldor-large-board DIR CONFERENCES USERS\n");
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    try {
        const long long conferences = std::stoll(argv[2]);
        const long long users = std::stoll(argv[3]);
        if (conferences < 0 || users < 0) throw std::invalid_argument("negative size");
        if (std::filesystem::exists(directory)) {
            std::fprintf(stderr, "veldor-large-board: %s exists; nothing written\n", argv[1]);
            return 1;
        }
        const BoardPlan board = veldor::bench::largeBoard(conferences, users, std::min(users, 2LL));
        std::filesystem::create_directories(directory / "board");
        writeBoardFiles(board, (directory / "board").string() + "/");
        writeConfig(directory.string(), "veldor large board", "board/");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veldor-large-board: %s\n", error.what());
        return 1;
    }
    return 0;
}
