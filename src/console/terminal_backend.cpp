#include "console/terminal_backend.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include "console/frame_renderer.h"
#include "console/key_decoder.h"
#include "console/program_end.h"

namespace veldor {

namespace {

using Clock = std::chrono::steady_clock;

// A lone ESC is the Esc key when nothing follows it within this time.
constexpr auto kEscapeWait = std::chrono::milliseconds(50);

constexpr char kResetAttributes[] = "\x1b[0m";
constexpr char kBell[] = "\a";

// What the signal handlers share with the back end. A handler only sets a flag or, for a stop
// or a crash, puts the saved terminal mode back, with async-signal-safe calls alone.
volatile std::sig_atomic_t gTerminationRequested = 0;
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gRepaintRequested = 0;  // after the process was stopped
volatile std::sig_atomic_t gEngaged = 0;           // raw mode is wanted; the saved mode is valid
volatile std::sig_atomic_t gOutputIsTerminal = 0;
termios gSavedMode;
termios gRawMode;
bool gInstance = false;

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kHandledSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGTSTP, SIGCONT,
                                   SIGSEGV, SIGBUS, SIGFPE, SIGILL,   SIGABRT};
constexpr std::size_t kHandledCount = std::size(kHandledSignals);
struct sigaction gPrevious[kHandledCount];

std::size_t indexOf(int signal) {
    for (std::size_t i = 0; i < kHandledCount; ++i) {
        if (kHandledSignals[i] == signal) return i;
    }
    return 0;
}

// Writes every byte, through short writes and interruptions. False when the terminal is gone.
// Async-signal-safe.
bool writeAll(int descriptor, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(descriptor, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{descriptor, POLLOUT, 0};
            if (::poll(&ready, 1, 1000) <= 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Puts the terminal back as it was: the saved mode and the default attributes.
void leaveRawMode() {
    if (gEngaged) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gSavedMode);
    if (gOutputIsTerminal) writeAll(STDOUT_FILENO, kResetAttributes, sizeof kResetAttributes - 1);
}

void enterRawMode() {
    if (gEngaged) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gRawMode);
}

void onTermination(int) {
    gTerminationRequested = 1;
}
void onResize(int) {
    gResized = 1;
}

void onContinue(int) {
    const int savedErrno = errno;
    enterRawMode();
    gRepaintRequested = 1;
    errno = savedErrno;
}

void installHandler(int signal, void (*handler)(int));

// Ctrl+Z from outside (kill -TSTP): the terminal as it was, then the stop itself, then raw mode
// again and a full repaint once continued.
void onStop(int) {
    const int savedErrno = errno;
    leaveRawMode();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);
    // Continued.
    installHandler(SIGTSTP, onStop);
    enterRawMode();
    gRepaintRequested = 1;
    errno = savedErrno;
}

// A crash: the terminal as it was, then the previous action (the default, or a sanitizer's
// report). A fault re-runs its instruction under that action; a signal sent is sent again.
void onCrash(int signal, siginfo_t* info, void*) {
    leaveRawMode();
    ::sigaction(signal, &gPrevious[indexOf(signal)], nullptr);
    if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

void installHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Restarted, so that reads and writes of the record files never see an interruption; the
    // key wait's poll returns early all the same.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

void installHandlers() {
    for (std::size_t i = 0; i < kHandledCount; ++i) {
        ::sigaction(kHandledSignals[i], nullptr, &gPrevious[i]);
    }
    for (int signal : kTerminationSignals) installHandler(signal, onTermination);
    installHandler(SIGWINCH, onResize);
    installHandler(SIGTSTP, onStop);
    installHandler(SIGCONT, onContinue);
    for (int signal : kCrashSignals) {
        struct sigaction action {};
        action.sa_sigaction = onCrash;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        ::sigaction(signal, &action, nullptr);
    }
}

void uninstallHandlers() {
    for (std::size_t i = 0; i < kHandledCount; ++i) {
        ::sigaction(kHandledSignals[i], &gPrevious[i], nullptr);
    }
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

enum class Wait { Readable, TimedOut, Interrupted, Closed };

// Waits for input up to `timeout` milliseconds (-1: no limit). The signals the back end reacts
// to are let in only while waiting, so that one arriving just before the wait is not missed.
Wait waitForInput(int timeout) {
    sigset_t handled, previous;
    sigemptyset(&handled);
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGTSTP, SIGCONT}) {
        sigaddset(&handled, signal);
    }
    ::sigprocmask(SIG_BLOCK, &handled, &previous);
    if (gTerminationRequested || gResized || gRepaintRequested) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        return Wait::Interrupted;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    timespec limit{timeout / 1000, static_cast<long>(timeout % 1000) * 1000000L};
    const int ready = ::ppoll(&input, 1, timeout < 0 ? nullptr : &limit, &previous);
    const int pollErrno = errno;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (ready < 0) return pollErrno == EINTR ? Wait::Interrupted : Wait::Closed;
    if (ready == 0) return Wait::TimedOut;
    if (input.revents & POLLNVAL) return Wait::Closed;
    return Wait::Readable;  // POLLIN, or POLLHUP/POLLERR that the read reports
}

}  // namespace

struct TerminalBackend::State {
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    bool restored = false;
    bool inputEnded = false;
    KeyDecoder decoder;
    Clock::time_point lastByte;
    FrameRenderer renderer;
    TerminalSize size;
    Screen lastScreen;
    bool presented = false;
    std::string output;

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
            decoder.feed({bytes, static_cast<std::size_t>(count)});
            lastByte = Clock::now();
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
    gTerminationRequested = 0;
    gResized = 0;
    gRepaintRequested = 0;
    if (s.inputIsTerminal && ::tcgetattr(STDIN_FILENO, &gSavedMode) == 0) {
        gRawMode = rawModeOf(gSavedMode);
        gEngaged = 1;
    }
    installHandlers();
    enterRawMode();
    if (s.outputIsTerminal) s.querySize();
}

TerminalBackend::~TerminalBackend() {
    restore();
    uninstallHandlers();
    gInstance = false;
}

void TerminalBackend::restore() {
    State& s = *state_;
    if (s.restored) return;
    s.restored = true;
    leaveRawMode();
    gEngaged = 0;
}

void TerminalBackend::present(const Screen& screen) {
    State& s = *state_;
    if (!s.outputIsTerminal) return;
    if (gResized) {
        gResized = 0;
        s.querySize();
        s.renderer.invalidate();
    }
    if (gRepaintRequested) {
        gRepaintRequested = 0;
        s.renderer.invalidate();
    }
    if (&screen != &s.lastScreen) s.lastScreen = screen;
    s.presented = true;
    s.output.clear();
    s.renderer.render(screen, s.size, s.output);
    writeAll(STDOUT_FILENO, s.output.data(), s.output.size());
}

void TerminalBackend::beep() {
    if (state_->outputIsTerminal) writeAll(STDOUT_FILENO, kBell, sizeof kBell - 1);
}

std::string TerminalBackend::readKey(KeyWait wait) {
    State& s = *state_;
    for (;;) {
        safePoint();
        if ((gResized || gRepaintRequested) && s.presented) present(s.lastScreen);
        if (s.decoder.hasEvent()) {
            KeyDecoder::Event event = s.decoder.nextEvent();
            if (event.beep) {
                beep();
                continue;
            }
            return event.key;
        }
        if (s.inputEnded) endProgram();
        int timeout = wait == KeyWait::Yes ? -1 : 0;
        if (s.decoder.holdsPartial()) {
            const auto waited = Clock::now() - s.lastByte;
            if (waited >= kEscapeWait) {
                s.decoder.flush();
                continue;
            }
            if (wait == KeyWait::Yes) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(kEscapeWait - waited);
                timeout = static_cast<int>(left.count());
            }
        }
        switch (waitForInput(timeout)) {
            case Wait::Readable:
                s.readInput();
                break;
            case Wait::Interrupted:
                break;
            case Wait::TimedOut:
                if (wait == KeyWait::No) return "";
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
    if (gTerminationRequested) endProgram();
}

bool TerminalBackend::showsScreen() const {
    return state_->outputIsTerminal;
}

void TerminalBackend::writePlain(std::string_view text) {
    writeAll(STDOUT_FILENO, text.data(), text.size());
}

bool TerminalBackend::interactive() const {
    return state_->inputIsTerminal && state_->outputIsTerminal;
}

}  // namespace veldor
