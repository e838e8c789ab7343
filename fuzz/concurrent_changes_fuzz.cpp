// Another program changing USERS.SUP between the operator's keys: a random board of one user,
// a random run of C dialogs (completed, or abandoned at a pointer above the highest message
// with the queue answer held) and page keys, and between any two keys another program writing
// a field of an entry (to a new value, or back to the one it had). The target keeps its own
// copy of the file and of the answers held, by the rule that an answer is laid only over the
// value it answered: at every redraw and at the write, a held answer whose field the file no
// longer holds as it was when answered is dropped for good, and the file's value stays. After
// every key the file must be that copy byte for byte.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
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

// A field of an entry: its offset in the entry's ten bytes and its width.
struct Field {
    std::size_t offset;
    int width;
};
constexpr Field kQueued{0, 2}, kAccess{2, 2}, kLastRead{4, 4};

struct Answer {
    std::int64_t value;
    std::int64_t was;  // the value the file held for the field when it was first answered
};

struct Model {
    const FuzzBoard& board;
    std::vector<std::uint8_t> file;
    std::vector<std::uint8_t> shownFile;  // the file as the last redraw read it
    std::map<std::pair<std::int64_t, std::size_t>, Answer> held;  // (conference, offset)

    std::size_t at(std::int64_t c, Field f) const {
        return static_cast<std::size_t>((c - 1) * 10) + f.offset;
    }
    std::int64_t read(std::int64_t c, Field f, bool asShown = false) const {
        const std::vector<std::uint8_t>& bytes = asShown ? shownFile : file;
        return f.width == 2 ? veldor::fuzzing::int16At(bytes, at(c, f))
                            : veldor::fuzzing::int32At(bytes, at(c, f));
    }
    void store(std::int64_t c, Field f, std::int64_t value) {
        for (int i = 0; i < f.width; ++i) {
            file[at(c, f) + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
        }
    }
    static Field fieldAt(std::size_t offset) {
        return offset == 0 ? kQueued : offset == 2 ? kAccess : kLastRead;
    }
    // What the screen shows of a field: the held answer, or the file's value as last read.
    std::int64_t shown(std::int64_t c, Field f) const {
        const auto answer = held.find({c, f.offset});
        return answer != held.end() ? answer->second.value : read(c, f, true);
    }
    // A redraw reads the file and lays the answers over it: those whose field changed go.
    void redraw() {
        shownFile = file;
        std::erase_if(held, [&](const auto& answer) {
            return read(answer.first.first, fieldAt(answer.first.second)) != answer.second.was;
        });
    }
    void answer(std::int64_t c, Field f, std::int64_t value) {
        const auto earlier = held.find({c, f.offset});
        const std::int64_t was = earlier != held.end() ? earlier->second.was : shown(c, f);
        held[{c, f.offset}] = {value, was};
    }
    // The write of a completed dialog: each answer over the file where the file still holds
    // what it answered.
    void write() {
        for (const auto& [key, answer] : held) {
            const Field f = fieldAt(key.second);
            if (read(key.first, f) == answer.was) store(key.first, f, answer.value);
        }
        held.clear();
    }
};

// Another program's write of `bytes` at `offset` of USERS.SUP, without a lock, as a DOS program
// under an emulator writes.
void writeAsAnotherProgram(std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
    const int descriptor = ::open(veldor::fuzzing::boardFile("USERS.SUP").c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0 ||
        ::pwrite(descriptor, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
    ::close(descriptor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    FuzzBoard board = veldor::fuzzing::readBoard(in, 1, 8);
    if (board.users.empty() || board.conferences.empty()) return 0;
    for (auto& record : board.conferences) {  // highest messages that answers land about
        const auto high = static_cast<std::int32_t>(veldor::fuzzing::int32At(record, 102) % 100);
        for (int i = 0; i < 4; ++i) {
            record[102 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(high) >> (8 * i));
        }
    }
    // USERS.SUP holds the user's record whole, so that every write lies inside it.
    board.settings.resize(std::max(board.settings.size(), static_cast<std::size_t>(board.recordLength())));
    board.settingsPresent = true;
    veldor::fuzzing::writeBoard(board);
    Model model{board, board.settings, board.settings, {}};
    const auto count = static_cast<std::int64_t>(board.conferences.size());

    veldor::ScriptedBackend backend;
    veldor::Console console(backend);
    veldor::Session session(console);
    std::vector<std::vector<std::uint8_t>> expected;
    const auto check = [&] {
        expected.push_back(model.file);
        backend.pushAction([&, n = expected.size() - 1] {
            if (veldor::testing::readWholeFile(veldor::fuzzing::boardFile("USERS.SUP")) != expected[n]) {
                std::abort();
            }
        });
    };

    for (int steps = 0; steps < 16 && in.at < in.size; ++steps) {
        switch (in.byte() % 3) {
            case 0: {  // another program writes a field: a new value, or the one it answered
                const std::int64_t c = 1 + in.byte() % count;
                const Field f = Model::fieldAt((in.byte() % 3) * 2);
                const auto answered = model.held.find({c, f.offset});
                const std::int64_t value = answered != model.held.end() && in.byte() % 2
                                               ? answered->second.was
                                               : static_cast<std::int64_t>(in.byte() % 4) - 1;
                model.store(c, f, value);
                std::vector<std::uint8_t> bytes(model.file.begin() + static_cast<std::ptrdiff_t>(model.at(c, f)),
                                                model.file.begin() + static_cast<std::ptrdiff_t>(model.at(c, f) + static_cast<std::size_t>(f.width)));
                backend.pushAction([offset = static_cast<std::int64_t>(model.at(c, f)), bytes] {
                    writeAsAnotherProgram(offset, bytes);
                });
                continue;  // no key: the program has not seen it yet
            }
            case 1:  // a page key: a redraw
                backend.pushKey(veldor::key::extended(veldor::key::kRight));
                model.redraw();
                break;
            case 2: {  // C on a conference of the board
                const std::int64_t c = 1 + in.byte() % count;
                const auto index = static_cast<std::size_t>(c - 1);
                backend.pushKey(veldor::key::ordinary('c'));
                backend.typeLine(std::to_string(c - 1));
                const std::string queue = answer(in, {"", "y", "n", "yes"});
                backend.typeLine(queue);
                model.answer(c, kQueued, queue.empty() || yes(queue) ? 1 : 0);
                const std::int32_t high = board.highMessage(index);
                const Typed pointer = typedNumber(in, high, 2);
                backend.typeLine(pointer.text);
                if (pointer.value > high) {  // abandoned: the queue answer held, then a redraw
                    model.redraw();
                    break;
                }
                if (!pointer.empty) model.answer(c, kLastRead, static_cast<std::int64_t>(halfToEven(pointer.value)));
                if (board.isPrivate(index) != 0) {
                    const std::string grant = answer(in, {"", "y", "n"});
                    backend.typeLine(grant);
                    model.answer(c, kAccess, yes(grant) ? 1 : 0);
                }
                model.write();
                model.redraw();
                break;
            }
        }
        check();
    }
    veldor::fuzzing::runScreen(session, veldor::fuzzing::boardRoot());
    if (backend.waitingKeys() != 0) std::abort();
    return 0;
}
