#include "console/scripted_backend.h"

#include <thread>

#include "console/keys.h"
#include "system/program_end.h"

namespace veldor {

void ScriptedBackend::pushKey(Key key) {
    keys_.push_back({key, {}, StepKind::Key, {}, std::nullopt});
}

void ScriptedBackend::typeKeys(std::string_view text) {
    for (char byte : text) pushKey(key::ordinary(static_cast<std::uint8_t>(byte)));
}

void ScriptedBackend::typeLine(std::string_view text) {
    typeKeys(text);
    pushKey(key::ordinary(key::kEnter));
}

void ScriptedBackend::pushWake(std::function<void()> before) {
    keys_.push_back({{}, std::move(before), StepKind::Wake, {}, std::nullopt});
    pushPause(kWakePause);
}

void ScriptedBackend::pushPause(std::chrono::milliseconds length) {
    keys_.push_back({{}, {}, StepKind::Pause, length, std::nullopt});
}

void ScriptedBackend::pushAction(std::function<void()> action) {
    keys_.push_back({{}, std::move(action), StepKind::Action, {}, std::nullopt});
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
        if (!atStepWithoutKey()) break;
        // A poll finds no key before a wake-up or in a pause; they stay for the wait that can
        // be woken.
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

Key ScriptedBackend::readKeyOrWake(const WakeUp& wake) {
    for (;;) {
        runActions();
        if (!keys_.empty() && keys_.front().kind == StepKind::Wake) {
            ++keyWaits;
            ++wakes;
            const std::function<void()> before = std::move(keys_.front().run);
            keys_.pop_front();
            if (before) before();
            return key::none();
        }
        if (keys_.empty() || keys_.front().kind != StepKind::Pause) break;
        Step& pause = keys_.front();
        const auto now = std::chrono::steady_clock::now();
        if (!pause.endsAt) pause.endsAt = now + pause.length;
        if (wake.after.count() >= 0 && now + wake.after < *pause.endsAt) {
            ++keyWaits;
            ++timeouts;
            std::this_thread::sleep_for(wake.after);
            return key::none();
        }
        keys_.pop_front();
    }
    return readKey(KeyWait::Yes);
}

}  // namespace veldor
