// The names a board gives veldor: its four files in the data directory under names of any
// letter case, a second file of the same name in another case among them or not; and then S
// and G on hostile user names (any bytes, a zero and leftovers after it, a field filled to its
// end) and typed numbers. The target works out by itself which file DOS finds for each name
// (the one that equals it with the letters a to z folded) and that two such files are refused
// at start-up; which user a search finds (the first whose name, the field's bytes before its
// first zero, equals the text with a to z folded) and which user a number goes to (rounded half
// to even, within 1 to the count before rounding). Each run checks the files opened, or the
// refusal, and the user shown after each S and G.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

namespace fs = std::filesystem;
using veldor::fuzzing::FuzzBoard;
using veldor::fuzzing::Input;
using namespace veldor::fuzzing::answers;

// The name in the letter cases the bits choose, from its first letter on.
std::string inCase(std::string name, std::uint32_t bits) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((bits >> i) & 1 && name[i] >= 'A' && name[i] <= 'Z') {
            name[i] = static_cast<char>(name[i] - 'A' + 'a');
        }
    }
    return name;
}

bool equalFolded(const std::string& a, const std::string& b) {
    return a.size() == b.size() && upperText(a) == upperText(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    FuzzBoard board = veldor::fuzzing::readBoard(in, 8, 3);
    if (board.users.empty()) return 0;
    veldor::fuzzing::writeBoard(board);

    // The four files under names of the input's cases, and perhaps a twin of one of them.
    const std::string directory = veldor::fuzzing::boardRoot() + "/board/";
    const std::string wanted[] = {"FAREA.DAT", "USERS.DAT", "MCONF.DAT", "USERS.SUP"};
    std::vector<std::string> names;
    for (const std::string& name : wanted) {
        const std::string given = inCase(name, in.word(2));
        if (given != name && fs::exists(directory + name)) fs::rename(directory + name, directory + given);
        names.push_back(given);
    }
    const std::uint8_t twin = in.byte();
    bool twins = false;
    if (twin % 3 == 0) {
        const std::string& of = names[(twin / 3) % 4];
        const std::string other = inCase(std::string(wanted[(twin / 3) % 4]), in.word(2));
        if (other != of && fs::exists(directory + of)) {
            veldor::testing::writeWholeFile(directory + other, std::string());
            twins = true;
        }
    }

    veldor::ScriptedBackend backend;
    veldor::Console console(backend);
    veldor::Session session(console);
    const auto users = static_cast<std::int64_t>(board.users.size());
    std::int64_t user = 1;
    std::vector<std::int64_t> shown;  // the user after each command
    for (int commands = 0; commands < 8 && in.at < in.size; ++commands) {
        if (in.byte() % 2 == 0) {  // S: a user's name in other cases, cut or lengthened, or bytes
            const std::size_t of = in.byte() % board.users.size();
            std::string text = board.userName(of);
            switch (in.byte() % 4) {
                case 0: text = inCase(upperText(text), in.word(4)); break;
                case 1: text.push_back(static_cast<char>(in.byte())); break;
                case 2: if (!text.empty()) text.pop_back(); break;
                case 3: text = std::string(in.byte() % 4, static_cast<char>(in.byte())); break;
            }
            // A line typed cannot hold a line end, nor the control bytes the line editor acts on.
            bool typeable = !text.empty();
            for (const char c : text) typeable = typeable && static_cast<unsigned char>(c) >= 32 && c != 127;
            if (!typeable) continue;
            backend.pushKey(veldor::key::ordinary('s'));
            backend.typeLine(text);
            for (std::int64_t u = 1; u <= users; ++u) {
                if (equalFolded(board.userName(static_cast<std::size_t>(u - 1)), text)) {
                    user = u;
                    break;
                }
            }
        } else {  // G
            const Typed number = typedNumber(in, users / 2, users / 2 + 2);
            backend.pushKey(veldor::key::ordinary('g'));
            backend.typeLine(number.text);
            if (!number.empty && number.value >= 1 && number.value <= static_cast<double>(users)) {
                user = static_cast<std::int64_t>(halfToEven(number.value));
            }
        }
        shown.push_back(user);
        backend.pushAction([&session, &shown, n = shown.size() - 1] {
            if (session.currentUser != shown[n]) std::abort();
        });
    }

    const auto end = veldor::fuzzing::runScreen(session, veldor::fuzzing::boardRoot());
    const bool refused = end && end->kind == veldor::ProgramEnd::Kind::Fatal;
    if (refused && (end->error != veldor::ErrorCode::PathFileAccessError ||
                    end->reason.find(" files match: ") == std::string::npos)) {
        std::abort();
    }
    if (refused != twins) std::abort();
    if (!twins) {
        // Each file under the one name of its letters, USERS.SUP included.
        if (session.boardFiles.fileAreas != directory + names[0] ||
            session.boardFiles.users != directory + names[1] ||
            session.boardFiles.conferences != directory + names[2] ||
            (board.settingsPresent && session.boardFiles.settings != directory + names[3])) {
            std::abort();
        }
        if (backend.waitingKeys() != 0) std::abort();
    }
    for (const auto& entry : fs::directory_iterator(directory)) fs::remove(entry.path());
    return 0;
}
