#include "console/scripted_backend.h"

#include "console/keys.h"
#include "system/program_end.h"

namespace veldor {

void ScriptedBackend::pushKey(Key key) {
    keys_.push_back({key, {}, StepKind::Key});
}

void ScriptedBackend::typeKeys(std::string_view text) {
    for (char byte : text) pushKey(key::ordinary(static_cast<std::uint8_t>(byte)));
}

void ScriptedBackend::typeLine(std::string_view text) {
    typeKeys(text);
    pushKey(key::ordinary(key::kEnter));
}

void ScriptedBackend::pushWake(std::function<void()> before) {
    keys_.push_back({{}, std::move(before), StepKind::Wake});
}

void ScriptedBackend::pushAction(std::function<void()> action) {
    keys_.push_back({{}, std::move(action), StepKind::Action});
}

std::size_t ScriptedBackend::waitingKeys() const {
    std::size_t count = 0;
    for (const Step& step : keys_) count += step.kind == StepKind::Key ? 1 : 0;
    return count;
}

void ScriptedBackend::runActions() {
    while (!keys_.empty() && keys_.front().kind == StepKind::Action) {
        const std::function<void()> action = std::move(keys_.front().run);
        keys_.pop_front();
        if (action) action();
    }
}

void ScriptedBackend::present(const Screen& screen) {
    lastFrame = screen;
    ++frames;
}

Key ScriptedBackend::readKey(KeyWait wait) {
    if (wait == KeyWait::Yes) ++keyWaits;
    for (;;) {
        runActions();
        if (keys_.empty() || keys_.front().kind != StepKind::Wake) break;
        // A poll finds no key before a wake-up; it stays for the wait that can be woken.
        if (wait == KeyWait::No) return key::none();
        keys_.pop_front();
    }
    if (keys_.empty()) {
        if (wait == KeyWait::Yes) endProgram();
        return key::none();
    }
    const Key next = keys_.front().key;
    keys_.pop_front();
    return next;
}

Key ScriptedBackend::readKeyOrWake(const WakeUp&) {
    runActions();
    if (!keys_.empty() && keys_.front().kind == StepKind::Wake) {
        ++keyWaits;
        ++wakes;
        const std::function<void()> before = std::move(keys_.front().run);
        keys_.pop_front();
        if (before) before();
        return key::none();
    }
    return readKey(KeyWait::Yes);
}

}  // namespace veldor
