#pragma once
// A console back end for tests and fuzzing: keys go in from a script, frames come out as screen
// models. When the script runs dry at a key wait, the input has ended and the program ends as it
// does at the end of a terminal's input.

#include <deque>
#include <string>
#include <string_view>

#include "console/console.h"

namespace veldor {

class ScriptedBackend : public ConsoleBackend {
  public:
    // One key in the key poll's form ("q", or key::extended(key::kUp)).
    void pushKey(std::string key) { keys_.push_back(std::move(key)); }
    // Each byte of the text as a key, then Enter.
    void typeLine(std::string_view text);
    // Each byte of the text as a key, nothing after.
    void typeKeys(std::string_view text);
    std::size_t waitingKeys() const { return keys_.size(); }

    void present(const Screen& screen) override;
    void beep() override { ++beeps; }
    std::string readKey(KeyWait wait) override;
    void discardWaitingKeys() override { keys_.clear(); }
    bool showsScreen() const override { return screenShown; }
    void writePlain(std::string_view text) override { plainOutput += text; }
    bool interactive() const override { return interactiveTerminal; }

    // What the tests look at and set.
    Screen lastFrame;
    int frames = 0;
    int beeps = 0;
    int keyWaits = 0;  // reads with KeyWait::Yes
    std::string plainOutput;
    bool screenShown = true;
    bool interactiveTerminal = false;

  private:
    std::deque<std::string> keys_;
};

}  // namespace veldor
