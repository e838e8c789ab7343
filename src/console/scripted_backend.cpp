#include "console/scripted_backend.h"

#include "console/keys.h"
#include "system/program_end.h"

namespace veldor {

void ScriptedBackend::typeKeys(std::string_view text) {
    for (char byte : text) keys_.emplace_back(1, byte);
}

void ScriptedBackend::typeLine(std::string_view text) {
    typeKeys(text);
    keys_.emplace_back(1, static_cast<char>(key::kEnter));
}

void ScriptedBackend::present(const Screen& screen) {
    lastFrame = screen;
    ++frames;
}

std::string ScriptedBackend::readKey(KeyWait wait) {
    if (wait == KeyWait::Yes) ++keyWaits;
    if (keys_.empty()) {
        if (wait == KeyWait::Yes) endProgram();
        return "";
    }
    std::string next = std::move(keys_.front());
    keys_.pop_front();
    return next;
}

}  // namespace veldor
