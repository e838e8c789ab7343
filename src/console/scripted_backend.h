#pragma once
// A console back end for tests and fuzzing: keys go in from a script, frames come out as screen
// models. When the script runs dry at a key wait, the input has ended and the program ends as it
// does at the end of a terminal's input.

#include <deque>
#include <functional>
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
    // (the test's other program changing a file) and then ends without a key. A key poll finds
    // no key there and leaves it; a blocking key read passes over it.
    void pushWake(std::function<void()> before = {});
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
    int beeps = 0;
    int keyWaits = 0;  // reads with KeyWait::Yes, and waits that can be woken
    int wakes = 0;     // waits that ended without a key
    std::string plainOutput;
    bool screenShown = true;
    bool interactiveTerminal = false;

  private:
    enum class StepKind { Key, Action, Wake };
    struct Step {
        Key key;
        std::function<void()> run;  // an action, or what runs before a wake-up
        StepKind kind = StepKind::Key;
    };
    void runActions();
    std::deque<Step> keys_;
};

}  // namespace veldor
