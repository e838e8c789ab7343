// veldor-large-board DIR CONFERENCES USERS: writes a board of the given size to measure the
// program on, with DIR/VELDOR.CFG naming the data directory "board/". The users are "Caller
// Number 1" upwards; users 1 and 2 have settings records, the rest none yet. Nothing that
// already exists is overwritten.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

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
        BoardSpec board;
        board.users.reserve(static_cast<std::size_t>(users));
        for (long long u = 1; u <= users; ++u) {
            board.users.push_back({"Caller Number " + std::to_string(u), "12-24-95"});
        }
        board.conferences.reserve(static_cast<std::size_t>(conferences));
        const char* networks[] = {"", "FidoNet", "InterLinkNet"};
        for (long long c = 1; c <= conferences; ++c) {
            board.conferences.push_back({.name = "Conference " + std::to_string(c),
                                         .networkFlag = static_cast<std::int16_t>(c % 3 != 0),
                                         .isPrivate = static_cast<std::int16_t>(c % 7 == 0),
                                         .networkName = networks[c % 3],
                                         .highMessage = static_cast<std::int32_t>(c * 13)});
        }
        board.fileAreaCount = 10;
        board.settings.assign(std::min<long long>(users, 2),
                              emptySettings(static_cast<std::int64_t>(conferences), 10));
        std::filesystem::create_directories(directory / "board");
        writeBoardFiles(board, (directory / "board").string() + "/");
        writeConfig(directory.string(), "veldor large board", "board/");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veldor-large-board: %s\n", error.what());
        return 1;
    }
    return 0;
}
