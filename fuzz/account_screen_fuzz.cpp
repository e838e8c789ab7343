// What the account screen shows, against the board's bytes: a random board (users' names and
// last calls, conferences' fields, USERS.SUP byte for byte) is started on the scripted console
// and paged through with the arrow keys; after each key the user line, the last call and every
// table row of the shown page are compared, character and colour, with what this target makes
// of the record bytes by its own reading of their layout and its own page rules. The bytes of
// the texts leave out the few control bytes the screen acts on (a line feed, say), whose
// printing is the screen model's own matter.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/scripted_backend.h"
#include "fuzz_board.h"
#include "screen_run.h"
#include "session/session.h"
#include "system/program_end.h"

namespace {

using veldor::fuzzing::FuzzBoard;
using veldor::fuzzing::Input;

bool actsOnTheScreen(std::uint8_t byte) {
    switch (byte) {
        case 7: case 9: case 10: case 11: case 12: case 13: case 28: case 29: case 30: case 31:
            return true;
        default:
            return false;
    }
}

// The board of fuzz_board.h, every byte the screen shows made one it prints as a glyph.
FuzzBoard screenBoard(Input& in) {
    FuzzBoard board = veldor::fuzzing::readBoard(in, 6, 40);
    const auto printable = [](std::vector<std::uint8_t>& bytes) {
        for (std::uint8_t& byte : bytes) {
            if (actsOnTheScreen(byte)) byte ^= 0x40;
        }
    };
    for (auto& record : board.users) printable(record);
    for (auto& record : board.conferences) printable(record);
    return board;
}

struct Shown {
    std::string text;  // 80 bytes
    std::vector<int> colours;
};

void put(Shown& row, int column, const std::string& text, int colour) {
    for (std::size_t i = 0; i < text.size() && column + i <= 80; ++i) {
        row.text[column - 1 + i] = text[i];
        row.colours[column - 1 + i] = colour;
    }
}

Shown blankRow() {
    return {std::string(80, ' '), std::vector<int>(80, -1)};
}

// The screen's row against what it must show: every cell given a colour (-1: any) holds that
// byte in that colour, every other cell a blank.
void expectRow(const veldor::Screen& screen, int row, const Shown& shown) {
    if (screen.rowText(row) != shown.text) std::abort();
    for (int column = 1; column <= 80; ++column) {
        const int colour = shown.colours[column - 1];
        if (colour >= 0 &&
            !(screen.cell(row, column).attribute == veldor::Attribute::of(colour, 0, false))) {
            std::abort();
        }
    }
}

struct Model {
    const FuzzBoard& board;
    std::int64_t users = 0;
    std::int64_t conferences = 0;
    std::int64_t user = 1;
    std::int64_t first = 1, last = 0;

    void firstPage() {
        first = 1;
        last = std::min<std::int64_t>(13, conferences);
    }
    void nextPage() {
        if (last + 1 > conferences) return firstPage();
        first = last + 1;
        last = std::min(conferences, last + 13);
    }
    void previousPage() {
        if (first - 1 < 1) {
            first = conferences == 0 ? 1 : 13 * ((conferences - 1) / 13) + 1;
            last = conferences;
            return;
        }
        last = first - 1;
        first = last - 12;
    }
    // The ten bytes of the shown user's entry of conference c, as USERS.SUP holds them.
    std::int32_t entryField(std::int64_t c, std::size_t at, int width) const {
        const std::size_t offset = static_cast<std::size_t>((user - 1) * board.recordLength() +
                                                            (c - 1) * 10) + at;
        return width == 2 ? veldor::fuzzing::int16At(board.settings, offset)
                          : veldor::fuzzing::int32At(board.settings, offset);
    }

    void check(const veldor::Screen& screen) const {
        const auto& record = board.users[static_cast<std::size_t>(user - 1)];
        Shown line = blankRow();
        put(line, 2, "Account Number " + std::to_string(user) + " of " + std::to_string(users) +
                         " : " + board.userName(static_cast<std::size_t>(user - 1)),
            -1);
        put(line, 58, " [Last Call: " + std::string(record.begin() + 109, record.begin() + 117) + "]",
            -1);
        line.colours[57] = 15;
        for (int i = 0; i < 8; ++i) line.colours[70 + i] = 13;
        expectRow(screen, 3, line);
        for (std::int64_t c = first; c <= last; ++c) {
            const std::size_t index = static_cast<std::size_t>(c - 1);
            std::string number = std::to_string(c - 1);
            if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
            const auto yesNo = [](std::int32_t value) { return value == 0 ? "No" : "Yes"; };
            const std::string network =
                board.conferences[index][61] == 0 ? "Local" : board.networkName(index).substr(0, 10);
            Shown row = blankRow();
            put(row, 1, " " + number, 3);
            put(row, 7, yesNo(entryField(c, 0, 2)), 15);
            put(row, 14, board.name(index).substr(0, 25), 3);
            put(row, 40, yesNo(board.isPrivate(index)), 15);
            put(row, 44, yesNo(entryField(c, 2, 2)), 3);
            put(row, 51, network, 15);
            put(row, 62, std::to_string(board.highMessage(index)), 3);
            put(row, 70, std::to_string(entryField(c, 4, 4)), 15);
            expectRow(screen, static_cast<int>(6 + c - first + 1), row);
        }
        for (std::int64_t r = 6 + (last - first + 1) + 1; r <= 19; ++r) {
            if (screen.rowText(static_cast<int>(r)) != std::string(80, ' ')) std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    const FuzzBoard board = screenBoard(in);
    if (board.users.empty()) return 0;
    veldor::fuzzing::writeBoard(board);

    Model model{board};
    model.users = static_cast<std::int64_t>(board.users.size());
    model.conferences = static_cast<std::int64_t>(board.conferences.size());
    model.firstPage();

    veldor::ScriptedBackend backend;
    veldor::Console console(backend);
    veldor::Session session(console);
    // Each check runs at the key wait after the redraw of the key before it.
    std::vector<Model> states;
    states.push_back(model);
    for (int keys = 0; keys < 12 && in.at < in.size; ++keys) {
        const std::uint8_t move = in.byte() % 4;
        backend.pushAction([&console, &states, n = states.size()] {
            states[n - 1].check(console.screen());
        });
        const int codes[] = {veldor::key::kRight, veldor::key::kLeft, veldor::key::kDown,
                             veldor::key::kUp};
        backend.pushKey(veldor::key::extended(codes[move]));
        switch (move) {
            case 0: model.nextPage(); break;
            case 1: model.previousPage(); break;
            case 2: model.user = model.user % model.users + 1; model.firstPage(); break;
            case 3: model.user = model.user == 1 ? model.users : model.user - 1; model.firstPage(); break;
        }
        states.push_back(model);
    }
    backend.pushAction([&console, &states, n = states.size()] {
        states[n - 1].check(console.screen());
    });
    veldor::fuzzing::runScreen(session, veldor::fuzzing::boardRoot());
    if (backend.waitingKeys() != 0) std::abort();  // every key was taken and every check made
    return 0;
}
