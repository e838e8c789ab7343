#pragma once
// The text console the tool draws on and reads keys from: the screen model, the line editor and
// the key poll, in front of a back end that shows frames and delivers keys (the real terminal
// in the program, a scripted one in tests).

#include <chrono>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

namespace veldor {

enum class KeyWait { No, Yes };

// What besides a key ends a key wait: a descriptor that becomes readable (-1: none), and a
// longest wait (negative: none).
struct WakeUp {
    int descriptor = -1;
    std::chrono::milliseconds after{-1};
};

class ConsoleBackend {
  public:
    virtual ~ConsoleBackend() = default;
    // Shows the screen as it stands (a back end that keeps the last frame sends only changes).
    virtual void present(const Screen& screen) = 0;
    virtual void beep() = 0;
    // The next key. KeyWait::No returns key::none() at once when none is waiting; KeyWait::Yes
    // blocks until a key arrives. The end of input ends the program (endProgram).
    virtual Key readKey(KeyWait wait) = 0;
    // Blocks until a key arrives, the wake-up's descriptor becomes readable or its time has
    // passed: the key, or key::none() when the wait ended without one.
    virtual Key readKeyOrWake(const WakeUp& wake) = 0;
    virtual void discardWaitingKeys() = 0;
    // Ends the program at a safe point when a termination signal has arrived.
    virtual void safePoint() {}
    // False when standard output is not a terminal: then nothing of the screen is shown and the
    // error report is written as plain text through writePlain.
    virtual bool showsScreen() const = 0;
    virtual void writePlain(std::string_view text) = 0;
    // True when standard input and standard output are both terminals (the exit prompt waits).
    virtual bool interactive() const = 0;
};

class Console {
  public:
    explicit Console(ConsoleBackend& backend) : backend_(backend) {}

    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }
    ConsoleBackend& backend() { return backend_; }

    void clearScreen() { screen_.clearScreen(); }
    void placeCursor(int row, int column) { screen_.placeCursor(row, column); }
    void setColour(int foreground) { screen_.setColour(foreground); }
    void setColour(int foreground, int background) { screen_.setColour(foreground, background); }
    void printText(std::string_view text, LineEnd lineEnd) { screen_.printText(text, lineEnd); }
    void printNumber(double value, LineEnd lineEnd) { screen_.printNumber(value, lineEnd); }

    // Reads one typed line with the line editor, then performs a line end. Ctrl+C ends the
    // program with "*Break*".
    std::string readLine();

    // The next waiting key, or key::none() at once; the frame is shown first.
    Key pollKey();
    // Shows the frame and blocks until a key arrives.
    Key waitKey();
    // The same, ended also by the wake-up (ConsoleBackend::readKeyOrWake): key::none() then.
    Key waitKey(const WakeUp& wake);

    // Shows the frame and sounds the beeps asked for since the last one.
    void present();
    void safePoint() { backend_.safePoint(); }

  private:
    ConsoleBackend& backend_;
    Screen screen_;
};

}  // namespace veldor
