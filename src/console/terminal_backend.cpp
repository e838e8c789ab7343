#include "console/terminal_backend.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <stdexcept>

#include "console/frame_renderer.h"
#include "console/key_decoder.h"
#include "system/program_end.h"
#include "system/signals.h"
#include "system/standard_descriptors.h"

namespace veldor {

namespace {

using Clock = std::chrono::steady_clock;

// A lone ESC is the Esc key when nothing follows it within this time.
constexpr auto kEscapeWait = std::chrono::milliseconds(50);
// The terminal's size is looked at this often too where SIGWINCH may not come: a program whose
// terminal is not its controlling terminal (started by su -c) is never sent it. And while the
// notice of a terminal too small shows, always, so that the screen comes back once it has grown.
constexpr int kSizeLook = 1000;

constexpr char kResetAttributes[] = "\x1b[0m";
constexpr char kBell[] = "\a";

// What the signal handlers share with the back end (system/signals.h). A handler only sets a
// flag or, for a stop or a crash, puts the saved terminal mode back, with async-signal-safe
// calls alone.
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gRepaintRequested = 0;  // after the process was stopped
volatile std::sig_atomic_t gEngaged = 0;           // raw mode is wanted; the saved mode is valid
volatile std::sig_atomic_t gOutputIsTerminal = 0;
termios gSavedMode;
termios gRawMode;
bool gInstance = false;

// Writes to standard output. An output that is gone (a closed pipe, a terminal hung up) ends the
// run at the next safe point, as a hang-up does.
void writeOutput(const char* data, std::size_t length) {
    if (!writeAll(STDOUT_FILENO, {data, length})) requestTermination();
}

void setMode(const termios& mode) {
    while (::tcsetattr(STDIN_FILENO, TCSADRAIN, &mode) != 0 && errno == EINTR) {
    }
}

// Puts the terminal back as it was: the saved mode and the default attributes.
void leaveRawMode() {
    if (gEngaged) setMode(gSavedMode);
    if (gOutputIsTerminal) writeAll(STDOUT_FILENO, {kResetAttributes, sizeof kResetAttributes - 1});
}

void enterRawMode() {
    if (gEngaged) setMode(gRawMode);
}

// Continued after a stop: raw mode again, and a full repaint.
void returnToTerminal() {
    enterRawMode();
    gRepaintRequested = 1;
}

void noteResize() {
    gResized = 1;
}

termios rawModeOf(termios mode) {
    mode.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON |
                                           PARMRK | IGNBRK);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

enum class Wait { Readable, Woken, TimedOut, Interrupted, Closed };

// Waits for input up to `timeout` milliseconds (-1: no limit), or until `wake` (when not -1)
// becomes readable. The signals the back end reacts to are let in only while waiting, so that
// one arriving just before the wait is not missed.
Wait waitForInput(int timeout, int wake = -1) {
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &ScreenSignals::keyWaitSignals(), &previous);
    if (terminationRequested() || gResized || gRepaintRequested) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        return Wait::Interrupted;
    }
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
    timespec limit{timeout / 1000, static_cast<long>(timeout % 1000) * 1000000L};
    const int count = ::ppoll(ready, wake >= 0 ? 2 : 1, timeout < 0 ? nullptr : &limit, &previous);
    const int pollErrno = errno;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (count < 0) return pollErrno == EINTR ? Wait::Interrupted : Wait::Closed;
    if (count == 0) return Wait::TimedOut;
    if (ready[0].revents & POLLNVAL) return Wait::Closed;
    if (ready[0].revents != 0)
        return Wait::Readable;  // POLLIN, or POLLHUP/POLLERR that the read reports
    return Wait::Woken;
}

}  // namespace

struct TerminalBackend::State {
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    bool restored = false;
    bool inputEnded = false;
    KeyDecoder decoder;
    // When the read that brought the first byte of the sequence the decoder holds took place.
    Clock::time_point partialSince;
    FrameRenderer renderer;
    TerminalSize size;
    Screen lastScreen;
    bool presented = false;
    std::string output;
    std::optional<ScreenSignals> signals;
    // The byte that suspends the program as job control does (the terminal's own suspend
    // character, Ctrl+Z by default), or -1 where the terminal had none.
    int suspendByte = -1;
    // The output is the controlling terminal, whose changes of size SIGWINCH tells of.
    bool resizeSignalled = false;

    // Whether the size must be looked at, for want of a SIGWINCH.
    bool looksAtSize() const { return !resizeSignalled || renderer.showsNotice(); }

    void querySize() {
        winsize window{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
            window.ws_col > 0) {
            size = {window.ws_row, window.ws_col};
        } else {
            size = {};
        }
    }

    void readInput() {
        char bytes[4096];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count > 0) {
            const bool heldBefore = decoder.holdsPartial();
            decoder.feed({bytes, static_cast<std::size_t>(count)});
            // More held than this read brought: the sequence began in an earlier read.
            const bool begunEarlier =
                heldBefore && decoder.heldLength() > static_cast<std::size_t>(count);
            if (decoder.holdsPartial() && !begunEarlier) partialSince = Clock::now();
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            // The end of input, or a terminal that has hung up.
            decoder.flush();
            inputEnded = true;
        }
    }
};

TerminalBackend::TerminalBackend() : state_(std::make_unique<State>()) {
    if (gInstance) throw std::logic_error("one terminal back end at a time");
    gInstance = true;
    State& s = *state_;
    s.inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
    s.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    gOutputIsTerminal = s.outputIsTerminal;
    clearTerminationRequest();
    gResized = 0;
    gRepaintRequested = 0;
    if (s.inputIsTerminal && ::tcgetattr(STDIN_FILENO, &gSavedMode) == 0) {
        gRawMode = rawModeOf(gSavedMode);
        gEngaged = 1;
        const cc_t suspend = gSavedMode.c_cc[VSUSP];
        if ((gSavedMode.c_lflag & ISIG) != 0 && suspend != _POSIX_VDISABLE) s.suspendByte = suspend;
    }
    s.signals.emplace(TerminalSignalHooks{leaveRawMode, returnToTerminal, noteResize});
    enterRawMode();
    if (s.outputIsTerminal) s.querySize();
    s.resizeSignalled = s.outputIsTerminal && ::tcgetsid(STDOUT_FILENO) >= 0;
}

TerminalBackend::~TerminalBackend() {
    restore();
    state_->signals.reset();
    gInstance = false;
}

void TerminalBackend::restore() {
    State& s = *state_;
    if (s.restored) return;
    s.restored = true;
    leaveBelowTheScreen();
    leaveRawMode();
    gEngaged = 0;
}

void TerminalBackend::leaveBelowTheScreen() {
    State& s = *state_;
    if (!s.outputIsTerminal) return;
    s.output.clear();
    s.renderer.leaveBelow(s.output);
    writeOutput(s.output.data(), s.output.size());
}

void TerminalBackend::suspend() {
    leaveBelowTheScreen();
    // To the whole job, as the terminal sends it: the handler puts the terminal back as it was,
    // stops, and once continued takes it again and asks for a full repaint. A job no shell
    // watches (an orphaned process group) is not stopped, and is only repainted.
    ::kill(0, SIGTSTP);
}

void TerminalBackend::present(const Screen& screen) {
    State& s = *state_;
    if (!s.outputIsTerminal) return;
    if (gResized) {
        gResized = 0;
        s.querySize();
        s.renderer.invalidate();
    } else if (s.looksAtSize()) {
        s.querySize();  // a new size renders the whole frame
    }
    if (gRepaintRequested) {
        gRepaintRequested = 0;
        s.renderer.invalidate();
    }
    if (&screen != &s.lastScreen) s.lastScreen = screen;
    s.presented = true;
    s.output.clear();
    s.renderer.render(screen, s.size, s.output);
    writeOutput(s.output.data(), s.output.size());
}

void TerminalBackend::beep() {
    if (state_->outputIsTerminal) writeOutput(kBell, sizeof kBell - 1);
}

Key TerminalBackend::readKey(KeyWait wait) {
    return nextKey(wait, nullptr);
}

Key TerminalBackend::readKeyOrWake(const WakeUp& wake) {
    return nextKey(KeyWait::Yes, &wake);
}

Key TerminalBackend::nextKey(KeyWait wait, const WakeUp* wake) {
    State& s = *state_;
    const bool timed = wake != nullptr && wake->after.count() >= 0;
    const auto deadline = timed ? Clock::now() + wake->after : Clock::time_point::max();
    const int wakeDescriptor = wake != nullptr ? wake->descriptor : -1;
    for (;;) {
        safePoint();
        if ((gResized || gRepaintRequested) && s.presented) present(s.lastScreen);
        if (s.decoder.hasEvent()) {
            KeyDecoder::Event event = s.decoder.nextEvent();
            if (event.beep) {
                beep();
                continue;
            }
            if (s.suspendByte >= 0 &&
                event.key.isOrdinary(static_cast<std::uint8_t>(s.suspendByte))) {
                suspend();
                continue;
            }
            // Behind the notice nothing of the screen can be seen: Q ends the program, and every
            // other key is dropped, so that nothing is answered blind.
            if (s.renderer.showsNotice()) {
                if (event.key.isOrdinary('q') || event.key.isOrdinary('Q')) endProgram();
                continue;
            }
            return event.key;
        }
        if (s.inputEnded) endProgram();
        int timeout = wait == KeyWait::Yes ? -1 : 0;
        if (timed) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return key::none();
            timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        const bool looksAtSize = s.presented && s.outputIsTerminal && s.looksAtSize();
        if (looksAtSize && wait == KeyWait::Yes) {
            timeout = timeout < 0 ? kSizeLook : std::min(timeout, kSizeLook);
        }
        if (s.decoder.holdsPartial()) {
            // Bytes already waiting belong to the sequence or follow it: they are read before
            // anything is decided, however long the command before this wait ran.
            if (waitForInput(0) == Wait::Readable) {
                s.readInput();
                continue;
            }
            // The lone-ESC time counts from the read that brought the sequence's first byte.
            const auto waited = Clock::now() - s.partialSince;
            if (waited >= kEscapeWait) {
                s.decoder.flush();
                continue;
            }
            if (wait == KeyWait::Yes) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(kEscapeWait - waited);
                const int escapeLeft = static_cast<int>(left.count());
                timeout = timeout < 0 ? escapeLeft : std::min(timeout, escapeLeft);
            }
        }
        const Wait waited = waitForInput(timeout, wakeDescriptor);
        if (looksAtSize) present(s.lastScreen);  // drawn again where the size has changed
        switch (waited) {
            case Wait::Readable:
                s.readInput();
                break;
            case Wait::Woken:
                return key::none();
            case Wait::Interrupted:
                break;
            case Wait::TimedOut:
                if (wait == KeyWait::No) return key::none();
                break;
            case Wait::Closed:
                s.decoder.flush();
                s.inputEnded = true;
                break;
        }
    }
}

void TerminalBackend::discardWaitingKeys() {
    State& s = *state_;
    s.decoder.clear();
    if (s.inputIsTerminal) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void TerminalBackend::safePoint() {
    endIfTerminationRequested();
}

bool TerminalBackend::showsScreen() const {
    return state_->outputIsTerminal;
}

void TerminalBackend::writePlain(std::string_view text) {
    writeOutput(text.data(), text.size());
}

bool TerminalBackend::interactive() const {
    return state_->inputIsTerminal && state_->outputIsTerminal;
}

}  // namespace veldor
