/*
 * Plays a queue of scripted steps as console input and records what is shown. readKey() and
 * readKeyOrWake() both take steps from the front of keys_, running any actions there first.
 * Wake-ups and pauses take effect only in readKeyOrWake(), which leaves the taking of a key, and
 * the end of the script, to readKey(). The counters are raised along the way for tests to read.
 */
#include "console/scripted_backend.h"

#include <poll.h>

#include <thread>

#include "console/keys.h"
#include "system/program_end.h"

namespace veldor {

void ScriptedBackend::pushKey(Key key) {
    keys_.push_back({key, {}, StepKind::Key, {}, std::nullopt});
}

void ScriptedBackend::typeKeys(std::string_view text) {
    // Where char is signed, byte 233 is held as -23; the cast gives 233 again.
    for (char byte : text) pushKey(key::ordinary(static_cast<std::uint8_t>(byte)));
}

void ScriptedBackend::typeLine(std::string_view text) {
    typeKeys(text);
    pushKey(key::ordinary(key::kEnter));
}

void ScriptedBackend::pushWake(std::function<void()> before) {
    keys_.push_back({{}, std::move(before), StepKind::Wake, {}, std::nullopt});
    // Keeps the next wait from getting the following key at once, unless only a key could end that
    // wait.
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
        // Moved out and popped before it runs, so that the action may itself push steps or clear
        // the queue.
        const std::function<void()> action = std::move(keys_.front().run);
        keys_.pop_front();
        if (action) action();
    }
}

void ScriptedBackend::present(const Screen& screen) {
    // The first frame counts as changed even if it equals the default lastFrame. Frames A, A, B
    // give 3 frames, 2 of them changed. A cursor move alone makes a frame differ.
    if (frames == 0 || !(screen == lastFrame)) ++changedFrames;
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
        // A blocking read drops a wake-up without running its function, and a pause without
        // waiting.
        keys_.pop_front();
    }
    if (keys_.empty()) {
        // Only a blocking read takes an empty script as the end of input; a poll just finds no
        // key.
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
        // Set once, so successive waits share one pause: in 1000 ms, three waits of 300 ms time
        // out and the fourth reads on after about 100 ms.
        if (!pause.endsAt) pause.endsAt = now + pause.length;
        // Rounded up, so that a last part of a millisecond is waited for rather than spun through
        // with waits of 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*pause.endsAt - now);
        if (left.count() <= 0 || (wake.descriptor < 0 && wake.after.count() < 0)) {
            keys_.pop_front();  // over, or nothing but a key could end this wait
            continue;
        }
        // The shorter of the two times is waited out; on a tie the wait times out. If the pause
        // ends first, the loop comes round and removes it.
        const bool timed = wake.after.count() >= 0 && wake.after <= left;
        const auto waitFor = timed ? wake.after : left;
        if (wake.descriptor >= 0) {
            pollfd ready{wake.descriptor, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(waitFor.count())) > 0) {
                ++keyWaits;
                ++wakes;
                return key::none();
            }
        } else {
            std::this_thread::sleep_for(waitFor);
        }
        if (timed) {
            ++keyWaits;
            ++timeouts;
            return key::none();
        }
    }
    // The front is now a key or the queue is empty, so readKey() skips nothing, and it counts this
    // wait in keyWaits.
    return readKey(KeyWait::Yes);
}

}  // namespace veldor
