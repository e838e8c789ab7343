#pragma once
// The real terminal behind the console: raw mode on standard input when it is a terminal, the
// screen drawn at the top left of the normal screen as code page 437 glyphs in UTF-8, only the
// changed cells sent before each key wait, keys decoded from the terminal's byte sequences.
// The saved terminal mode is restored on every way out, signals included.

#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"

namespace veldor {

class TerminalBackend : public ConsoleBackend {
  public:
    // Uses standard input and standard output; installs the signal handlers.
    TerminalBackend();
    ~TerminalBackend() override;  // restores the terminal mode
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    void present(const Screen& screen) override;
    void beep() override;
    Key readKey(KeyWait wait) override;
    Key readKeyOrWake(const WakeUp& wake) override;
    void discardWaitingKeys() override;
    void safePoint() override;
    bool showsScreen() const override;
    void writePlain(std::string_view text) override;
    bool interactive() const override;

    // Puts the terminal back into the mode it had at the start.
    void restore();

  private:
    Key nextKey(KeyWait wait, const WakeUp* wake);
    // The terminal's cursor on a line of its own below what the screen shows.
    void leaveBelowTheScreen();
    // Stops the program as the terminal's suspend key does elsewhere; repainted once continued.
    void suspend();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace veldor
