#pragma once
// A console back end for tests and fuzzing: keys go in from a script, frames come out as screen
// models. When the script runs dry at a key wait, the input has ended and the program ends as it
// does at the end of a terminal's input.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace veldor {

class ScriptedBackend : public ConsoleBackend {
  public:
    // One key (key::ordinary('q'), key::extended(key::kUp)).
    void pushKey(Key key);
    // Each byte of the text as a key, then Enter.
    void typeLine(std::string_view text);
    // Each byte of the text as a key, nothing after.
    void typeKeys(std::string_view text);
    // At this place in the script, a key wait that can be woken (readKeyOrWake) runs `before`
    // (the test's other program changing a file) and then ends without a key; a pause of
    // kWakePause follows it. A key poll finds no key there and leaves it; a blocking key read
    // passes over it.
    void pushWake(std::function<void()> before = {});
    // At this place in the script the operator types nothing for `length`, counted from when a
    // key wait first reaches it. A wait that can be woken waits for real within the pause: it
    // ends without a key when its descriptor becomes readable or its time runs out; once the
    // pause is over (at once for a wait that only a key could end) it reads on. A key poll
    // finds no key there and leaves it; a blocking key read passes over it.
    void pushPause(std::chrono::milliseconds length);
    static constexpr std::chrono::milliseconds kWakePause{1000};
    // At this place in the script, any key read runs `action` and goes on to the next key.
    void pushAction(std::function<void()> action);
    std::size_t waitingKeys() const;

    void present(const Screen& screen) override;
    void beep() override { ++beeps; }
    Key readKey(KeyWait wait) override;
    Key readKeyOrWake(const WakeUp& wake) override;
    void discardWaitingKeys() override { keys_.clear(); }
    bool showsScreen() const override { return screenShown; }
    void writePlain(std::string_view text) override { plainOutput += text; }
    bool interactive() const override { return interactiveTerminal; }

    // What the tests look at and set.
    Screen lastFrame;
    int frames = 0;
    int changedFrames = 0;  // frames that differ from the one shown before
    int beeps = 0;
    int keyWaits = 0;  // reads with KeyWait::Yes, and waits that can be woken
    int wakes = 0;     // waits that ended without a key: a wake-up, a readable descriptor
    int timeouts = 0;  // waits whose time ran out in a pause
    std::string plainOutput;
    bool screenShown = true;
    bool interactiveTerminal = false;

  private:
    enum class StepKind { Key, Action, Wake, Pause };
    struct Step {
        Key key;
        std::function<void()> run;  // an action, or what runs before a wake-up
        StepKind kind = StepKind::Key;
        std::chrono::milliseconds length{0};                          // of a pause
        std::optional<std::chrono::steady_clock::time_point> endsAt;  // once reached
    };
    // A wait's step that is no key: a wake-up, a pause.
    bool atStepWithoutKey() const {
        return !keys_.empty() &&
               (keys_.front().kind == StepKind::Wake || keys_.front().kind == StepKind::Pause);
    }
    void runActions();
    std::deque<Step> keys_;
};

}  // namespace veldor
