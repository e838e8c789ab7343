#pragma once
// A hostile board from a fuzz input, for the targets that run the command line's passes over
// one: the counts, each user's name, each conference's fields (network flag, privacy, highest
// message, name and network name, with any bytes at all in them, a field filled to its end
// without a zero included) and USERS.SUP byte for byte. The records are written whole into
// board/ of a directory the process makes once and removes at its exit, beside a VELDOR.CFG
// that names it; every byte the tool does not interpret is kept at a filler value of the
// input's choosing, so that a pass that reads a field from the wrong place shows.
//
// The fields are read back from the record bytes by the targets' own code (fieldText,
// int16At, int32At), as the board's layout gives them, and not by the tool's decoders.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/board_builder.h"

namespace veldor::fuzzing {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::vector<std::uint8_t> bytes(std::size_t count) {
        std::vector<std::uint8_t> out;
        while (out.size() < count) out.push_back(byte());
        return out;
    }
    std::uint32_t word(int length) {
        std::uint32_t value = 0;
        for (int i = 0; i < length; ++i) value |= std::uint32_t{byte()} << (8 * i);
        return value;
    }
};

constexpr std::size_t kRecord = 256;
constexpr std::size_t kFileAreaRecord = 1280;

inline std::int16_t int16At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) -> unsigned { return i < bytes.size() ? bytes[i] : 0; };
    return static_cast<std::int16_t>(byte(at) | byte(at + 1) << 8);
}
inline std::int32_t int32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) -> std::uint32_t {
        return i < bytes.size() ? bytes[i] : 0;
    };
    return static_cast<std::int32_t>(byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 |
                                     byte(at + 3) << 24);
}
// A zero-terminated field: the bytes before its first zero, or all of them.
inline std::string fieldText(const std::vector<std::uint8_t>& bytes, std::size_t at,
                             std::size_t width) {
    std::string text;
    for (std::size_t i = at; i < at + width && i < bytes.size() && bytes[i] != 0; ++i) {
        text.push_back(static_cast<char>(bytes[i]));
    }
    return text;
}

struct FuzzBoard {
    std::vector<std::vector<std::uint8_t>> users;        // 256 bytes each
    std::vector<std::vector<std::uint8_t>> conferences;  // 256 bytes each
    std::vector<std::uint8_t> usersTail;                 // a partial record after the users
    std::int64_t fileAreaCount = 0;
    std::vector<std::uint8_t> settings;  // USERS.SUP
    bool settingsPresent = true;         // false: the board has no USERS.SUP yet

    std::int64_t recordLength() const {
        return static_cast<std::int64_t>(conferences.size()) * 10 + fileAreaCount * 2;
    }
    // The conference's fields, as the board's layout places them.
    std::int16_t networkFlag(std::size_t c) const { return int16At(conferences[c], 2); }
    std::int16_t isPrivate(std::size_t c) const { return int16At(conferences[c], 10); }
    std::string name(std::size_t c) const { return fieldText(conferences[c], 20, 41); }
    std::string networkName(std::size_t c) const { return fieldText(conferences[c], 61, 41); }
    std::int32_t highMessage(std::size_t c) const { return int32At(conferences[c], 102); }
    std::string userName(std::size_t u) const { return fieldText(users[u], 0, 31); }
    // The network a conference is on, as the Network command names it.
    std::string networkText(std::size_t c) const {
        return networkFlag(c) == 0 ? std::string("Local") : networkName(c);
    }
};

// A text field of `width` bytes: a length, then that many bytes of the input (zeros among them
// if it gives them), the rest zeros.
inline void putField(Input& in, std::vector<std::uint8_t>& record, std::size_t at,
                     std::size_t width) {
    const std::size_t length = in.byte() % (width + 1);
    const std::vector<std::uint8_t> text = in.bytes(length);
    std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
    std::fill(record.begin() + static_cast<std::ptrdiff_t>(at + length),
              record.begin() + static_cast<std::ptrdiff_t>(at + width), 0);
}

inline FuzzBoard readBoard(Input& in, std::size_t mostUsers, std::size_t mostConferences) {
    FuzzBoard board;
    const std::size_t users = in.byte() % (mostUsers + 1);
    const std::size_t conferences = in.byte() % (mostConferences + 1);
    board.fileAreaCount = in.byte() % 4;
    const std::uint8_t filler = in.byte();
    board.usersTail.assign(in.byte() % 2 == 0 ? 0 : 255, filler);
    for (std::size_t u = 0; u < users; ++u) {
        std::vector<std::uint8_t> record(kRecord, filler);
        putField(in, record, 0, 31);
        board.users.push_back(std::move(record));
    }
    for (std::size_t c = 0; c < conferences; ++c) {
        std::vector<std::uint8_t> record(kRecord, filler);
        const std::vector<std::uint8_t> numbers = in.bytes(8);
        std::copy(numbers.begin(), numbers.begin() + 2, record.begin() + 2);       // networkFlag
        std::copy(numbers.begin() + 2, numbers.begin() + 4, record.begin() + 10);  // isPrivate
        std::copy(numbers.begin() + 4, numbers.end(), record.begin() + 102);       // highMessage
        putField(in, record, 20, 41);
        putField(in, record, 61, 41);
        board.conferences.push_back(std::move(record));
    }
    const std::size_t settingsLength =
        in.word(2) % (board.users.size() * board.recordLength() + 40);
    board.settings = in.bytes(settingsLength);
    board.settingsPresent = !(settingsLength == 0 && in.byte() % 2 == 1);
    return board;
}

// The board's directory: VELDOR.CFG at its root, the data files in board/.
inline const std::string& boardRoot() {
    static testing::TempDir directory;
    static const bool ready = [] {
        testing::writeConfig(directory.path(), "fuzz", directory.path() + "/board/");
        return std::filesystem::create_directory(directory.path() + "/board");
    }();
    if (!ready) std::abort();
    return directory.path();
}
inline std::string boardFile(const std::string& name) {
    return boardRoot() + "/board/" + name;
}
inline std::string configFile() {
    return boardRoot() + "/VELDOR.CFG";
}

inline void writeBoard(const FuzzBoard& board) {
    std::vector<std::uint8_t> users;
    for (const auto& record : board.users) users.insert(users.end(), record.begin(), record.end());
    users.insert(users.end(), board.usersTail.begin(), board.usersTail.end());
    std::vector<std::uint8_t> conferences;
    for (const auto& record : board.conferences) {
        conferences.insert(conferences.end(), record.begin(), record.end());
    }
    testing::writeWholeFile(boardFile("USERS.DAT"), users);
    testing::writeWholeFile(boardFile("MCONF.DAT"), conferences);
    testing::writeWholeFile(
        boardFile("FAREA.DAT"),
        std::vector<std::uint8_t>(static_cast<std::size_t>(board.fileAreaCount) * kFileAreaRecord +
                                      (board.fileAreaCount % 2) * 17,
                                  0));
    std::filesystem::remove(boardFile("USERS.SUP"));
    if (board.settingsPresent) testing::writeWholeFile(boardFile("USERS.SUP"), board.settings);
}

// USERS.SUP as it is now; a missing one as no bytes, and `present` false.
inline std::vector<std::uint8_t> settingsNow(bool& present) {
    present = std::filesystem::exists(boardFile("USERS.SUP"));
    return present ? testing::readWholeFile(boardFile("USERS.SUP")) : std::vector<std::uint8_t>();
}

}  // namespace veldor::fuzzing
