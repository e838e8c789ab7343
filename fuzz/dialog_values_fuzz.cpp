// The exact values the screen's dialogs write: a random board of two users and a few
// conferences, and a random run of C, N and R on user 1 with answers of every kind (numbers
// whole and halfway between two, out of range, empty, words). The target keeps its own copy of
// USERS.SUP and works out, by the dialogs' rules alone, what each answer makes of it: C's
// conference number and pointer rounded half to even, a pointer above the highest message
// abandoning with the queue answer held for the next completed C, N's list of networks (names
// that differ only in letter case listed once) and its offset rounded, R's zeros in one write.
// After every command the file must be that copy byte for byte.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/scripted_backend.h"
#include "dialog_answers.h"
#include "fuzz_board.h"
#include "screen_run.h"
#include "session/session.h"
#include "system/program_end.h"

namespace {

using veldor::fuzzing::FuzzBoard;
using veldor::fuzzing::Input;
using namespace veldor::fuzzing::answers;

struct Held {  // C's answers held in memory, by conference index
    std::optional<std::int16_t> queued, access;
    std::optional<std::int32_t> lastRead;
};

struct Model {
    const FuzzBoard& board;
    std::vector<std::uint8_t> file;  // USERS.SUP as it must be
    std::map<std::int64_t, Held> held;

    std::int64_t conferences() const { return static_cast<std::int64_t>(board.conferences.size()); }
    std::size_t at(std::int64_t c, std::size_t field) const {
        return static_cast<std::size_t>((c - 1) * 10) + field;
    }
    std::int32_t field(std::int64_t c, std::size_t offset, int width) const {
        return width == 2 ? veldor::fuzzing::int16At(file, at(c, offset))
                          : veldor::fuzzing::int32At(file, at(c, offset));
    }
    void store(std::int64_t c, std::size_t offset, int width, std::int64_t value) {
        for (int i = 0; i < width; ++i) {
            file[at(c, offset) + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
        }
    }
    // A write to user 1's record: a file shorter than the record gets it whole.
    void wholeRecord() {
        const auto length = static_cast<std::size_t>(board.recordLength());
        if (file.size() < length) file.resize(length, 0);
    }
    // What a field shows: the held answer, or the file's value.
    std::int32_t shown(std::int64_t c, std::size_t offset, int width,
                       const std::optional<std::int32_t>& answer) const {
        return answer ? *answer : field(c, offset, width);
    }
};

// The network list as N builds it: conference 1's network text, then each other network name
// not yet listed in any letter case, spelt as first met.
std::vector<std::string> networkList(const FuzzBoard& board) {
    std::vector<std::string> list = {board.conferences.empty() ? "Local" : board.networkText(0)};
    for (std::size_t c = 1; c < board.conferences.size(); ++c) {
        if (board.networkFlag(c) == 0) continue;
        const std::string name = board.networkName(c);
        bool listed = false;
        for (const std::string& entry : list) listed = listed || upperText(entry) == upperText(name);
        if (!listed) list.push_back(name);
    }
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    FuzzBoard board = veldor::fuzzing::readBoard(in, 2, 12);
    if (board.users.empty()) return 0;
    // Highest messages small enough that an answer lands on either side of them.
    for (auto& record : board.conferences) {
        const auto high = static_cast<std::int32_t>(veldor::fuzzing::int32At(record, 102) % 2000);
        for (int i = 0; i < 4; ++i) {
            record[102 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(high) >> (8 * i));
        }
    }
    veldor::fuzzing::writeBoard(board);
    Model model{board, board.settings, {}};

    veldor::ScriptedBackend backend;
    veldor::Console console(backend);
    veldor::Session session(console);
    std::size_t writes = 0;
    // The writes to USERS.SUP (the journal beside the board has writes of its own).
    session.files.setWriteObserver([&](const std::string& name, std::int64_t, std::size_t) {
        if (name.size() >= 9 && name.compare(name.size() - 9, 9, "USERS.SUP") == 0) ++writes;
    });
    // After each command, at the key wait that follows it: the file as the model has it, and
    // for a repair the writes it made (one, of every entry's zeros; none when refused).
    std::vector<std::vector<std::uint8_t>> expected;
    std::vector<std::size_t> writesAtStart;
    const auto startCommand = [&] {
        writesAtStart.push_back(0);
        backend.pushAction([&, n = writesAtStart.size() - 1] { writesAtStart[n] = writes; });
    };
    const auto check = [&](int repairWrites) {
        expected.push_back(model.file);
        backend.pushAction([&, n = expected.size() - 1, repairWrites] {
            bool present = false;
            const std::vector<std::uint8_t> now = veldor::fuzzing::settingsNow(present);
            if (present ? now != expected[n] : !expected[n].empty()) std::abort();
            if (repairWrites >= 0 &&
                writes - writesAtStart[n] != static_cast<std::size_t>(repairWrites)) {
                std::abort();
            }
        });
    };

    for (int commands = 0; commands < 8 && in.at < in.size; ++commands) {
        const std::int64_t count = model.conferences();
        startCommand();
        int repairWrites = -1;
        switch (in.byte() % 3) {
            case 0: {  // C
                backend.pushKey(veldor::key::ordinary('c'));
                const Typed number = typedNumber(in, count / 2, count / 2 + 2);
                backend.typeLine(number.text);
                const double c = halfToEven(number.value + 1);
                if (number.empty || c < 1 || c > static_cast<double>(count)) break;
                const auto index = static_cast<std::int64_t>(c);
                const std::string queue = answer(in, {"", "y", "Y", "n", "yes", " y", "N"});
                backend.typeLine(queue);
                Held& answers = model.held[index];
                answers.queued = static_cast<std::int16_t>(queue.empty() || yes(queue));
                const std::int32_t high = board.highMessage(static_cast<std::size_t>(index - 1));
                const Typed pointer = typedNumber(in, high, 3);
                backend.typeLine(pointer.text);
                if (pointer.value > high) break;  // abandoned, the queue answer held
                if (!pointer.empty) {
                    answers.lastRead = static_cast<std::int32_t>(halfToEven(pointer.value));
                }
                if (board.isPrivate(static_cast<std::size_t>(index - 1)) != 0) {
                    const std::string grant = answer(in, {"", "n", "N", "y", "no", "x"});
                    backend.typeLine(grant);
                    answers.access = static_cast<std::int16_t>(yes(grant));
                }
                model.wholeRecord();
                for (const auto& [conference, set] : model.held) {
                    if (set.queued) model.store(conference, 0, 2, *set.queued);
                    if (set.access) model.store(conference, 2, 2, *set.access);
                    if (set.lastRead) model.store(conference, 4, 4, *set.lastRead);
                }
                model.held.clear();
                break;
            }
            case 1: {  // N
                backend.pushKey(veldor::key::ordinary('n'));
                const std::vector<std::string> list = networkList(board);
                const auto listed = static_cast<std::int64_t>(list.size());
                const Typed number = typedNumber(in, listed / 2 + 1, listed / 2 + 2);
                backend.typeLine(number.text);
                if (number.empty || number.value > static_cast<double>(listed) || number.value < 1) {
                    break;
                }
                const std::string chosen = list[static_cast<std::size_t>(halfToEven(number.value)) - 1];
                const std::string onOff = answer(in, {"n", "N", "f", "F", "", "on", "x"});
                backend.typeLine(onOff);
                const bool on = upperText(onOff) == "N";
                if (!on && upperText(onOff) != "F") break;
                Typed offset;
                bool grant = false;
                if (on) {
                    offset = typedNumber(in, 0, 3);
                    backend.typeLine(offset.text);
                    const std::string grantAnswer = answer(in, {"", "y", "Yes", "n", "x"});
                    backend.typeLine(grantAnswer);
                    grant = !grantAnswer.empty() && upper(grantAnswer[0]) == 'Y';
                }
                for (std::int64_t c = 1; c <= count; ++c) {
                    const auto index = static_cast<std::size_t>(c - 1);
                    if (board.networkText(index) != chosen) continue;
                    model.wholeRecord();
                    model.store(c, 0, 2, on ? 1 : 0);
                    model.store(c, 2, 2, on && grant && board.isPrivate(index) == 1 ? 1 : 0);
                    if (on) {
                        const std::int32_t high = board.highMessage(index);
                        model.store(c, 4, 4,
                                    high > offset.value
                                        ? static_cast<std::int64_t>(halfToEven(high - offset.value))
                                        : high);
                    }
                }
                model.held.clear();  // the settings are loaded again
                break;
            }
            case 2: {  // R
                backend.pushKey(veldor::key::ordinary('r'));
                const std::string confirm = answer(in, {"", "n", "y", "Y", "yes", "x"});
                backend.typeLine(confirm);
                repairWrites = 0;
                if (!yes(confirm)) break;
                // One write of every entry's zeros; a record the file holds only in part is
                // completed to its end, in the same write where the entries reach past the end
                // of the file, else in one after it.
                {
                    const auto length = static_cast<std::size_t>(board.recordLength());
                    const auto entries = static_cast<std::size_t>(count * 10);
                    const bool part = model.file.size() < length;
                    repairWrites = count == 0 ? (part ? 1 : 0)
                                              : (part && entries <= model.file.size() ? 2 : 1);
                }
                model.wholeRecord();
                for (std::int64_t c = 1; c <= count; ++c) {
                    model.store(c, 0, 2, 0);
                    model.store(c, 2, 2, 0);
                    model.store(c, 4, 4, 0);
                    model.store(c, 8, 2, 0);
                }
                model.held.clear();
                break;
            }
        }
        check(repairWrites);
    }
    veldor::fuzzing::runScreen(session, veldor::fuzzing::boardRoot());
    if (backend.waitingKeys() != 0) std::abort();
    return 0;
}
