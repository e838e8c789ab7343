#include "system/signals.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "system/program_end.h"

namespace veldor {

namespace {

volatile std::sig_atomic_t gTerminationSignal = 0;

// A command-line run's termination signals.
constexpr int kCommandLineTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The screen's: every signal whose default action ends the process and that is neither a
// crash nor one of the ignored ones, and the real-time signals (SIGRTMIN to SIGRTMAX).
constexpr int kScreenTerminationSignals[] = {
    SIGTERM,   SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr int kIgnoredWriteSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int kTerminalSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};

TerminalSignalHooks gHooks;
bool gScreenSignals = false;
struct sigaction gPrevious[NSIG];
bool gReplaced[NSIG];
sigset_t gKeyWaitSignals;
sigset_t gPreviousMask;

struct sigaction actionOf(void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return action;
}

bool ignoredAtStart(int signal) {
    struct sigaction previous {};
    return ::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN;
}

void unblock(const sigset_t& signals, sigset_t* previous) {
    ::sigprocmask(SIG_UNBLOCK, &signals, previous);
}

// SIGINT, SIGTERM, SIGHUP and, on the screen, every other signal that would end the process.
void onTerminationSignal(int signal) {
    if (gTerminationSignal == 0) gTerminationSignal = signal;
    requestTermination();
}

// SIGWINCH.
void onResizeSignal(int) {
    if (gHooks.resized) gHooks.resized();
}

// SIGCONT: after a stop this handler did not see (SIGSTOP), the terminal is taken again too.
void onContinueSignal(int) {
    const int savedErrno = errno;
    if (gHooks.returnToTerminal) gHooks.returnToTerminal();
    errno = savedErrno;
}

// The terminal's signals need to interrupt nothing but the key wait, whose ppoll returns early
// all the same: the calls they interrupt are restarted.
void onTerminalStopSignal(int);
void catchTerminalStop() {
    const struct sigaction action = actionOf(onTerminalStopSignal, SA_RESTART);
    ::sigaction(SIGTSTP, &action, nullptr);
}

// SIGTSTP (kill -TSTP, as the terminal's own Ctrl+Z is a key in raw mode): the terminal as it
// was, then the stop itself, then the terminal again once continued.
void onTerminalStopSignal(int) {
    const int savedErrno = errno;
    if (gHooks.leaveTerminal) gHooks.leaveTerminal();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    unblock(stop, nullptr);
    ::raise(SIGTSTP);
    // Continued.
    catchTerminalStop();
    if (gHooks.returnToTerminal) gHooks.returnToTerminal();
    errno = savedErrno;
}

// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP: the terminal as it was, then the
// previous action. A fault re-runs its instruction under that action; a signal sent is sent
// again.
void onCrashSignal(int signal, siginfo_t* info, void*) {
    if (gHooks.leaveTerminal) gHooks.leaveTerminal();
    ::sigaction(signal, &gPrevious[signal], nullptr);
    if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

void replaceAction(int signal, const struct sigaction& action) {
    if (::sigaction(signal, &action, &gPrevious[signal]) == 0) gReplaced[signal] = true;
}

// The termination handler on `signal`, unless it was ignored at the start: whether it is.
// `keepPrevious`: the action it replaces is kept, to be put back.
bool catchTermination(int signal, bool keepPrevious) {
    if (ignoredAtStart(signal)) return false;
    const struct sigaction action = actionOf(onTerminationSignal, 0);
    if (keepPrevious) {
        replaceAction(signal, action);
    } else {
        ::sigaction(signal, &action, nullptr);
    }
    return true;
}

}  // namespace

void catchTerminationSignals() {
    gTerminationSignal = 0;
    clearTerminationRequest();
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kCommandLineTerminationSignals) {
        catchTermination(signal, false);
        sigaddset(&signals, signal);
    }
    unblock(signals, nullptr);
}

int terminationSignal() {
    return gTerminationSignal;
}

void ignoreWriteSignals(IgnoredWriteSignals which) {
    const struct sigaction ignore = actionOf(SIG_IGN, 0);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    if (which == IgnoredWriteSignals::FileSizeAndPipe) ::sigaction(SIGPIPE, &ignore, nullptr);
}

void endBySignal(int signal) {
    const struct sigaction action = actionOf(SIG_DFL, 0);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    unblock(only, nullptr);
    ::raise(signal);
    // Not ended (the signal cannot end this process): the status a shell would show.
    ::_exit(128 + signal);
}

ScreenSignals::ScreenSignals(const TerminalSignalHooks& hooks) {
    if (gScreenSignals) throw std::logic_error("one set of screen signals at a time");
    gScreenSignals = true;
    gHooks = hooks;
    gTerminationSignal = 0;
    sigemptyset(&gKeyWaitSignals);
    for (const int signal : kScreenTerminationSignals) {
        if (catchTermination(signal, true)) sigaddset(&gKeyWaitSignals, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        if (catchTermination(signal, true)) sigaddset(&gKeyWaitSignals, signal);
    }
    replaceAction(SIGWINCH, actionOf(onResizeSignal, SA_RESTART));
    replaceAction(SIGTSTP, actionOf(onTerminalStopSignal, SA_RESTART));
    replaceAction(SIGCONT, actionOf(onContinueSignal, SA_RESTART));
    for (const int signal : kTerminalSignals) sigaddset(&gKeyWaitSignals, signal);
    for (const int signal : kCrashSignals) {
        struct sigaction action {};
        action.sa_sigaction = onCrashSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        replaceAction(signal, action);
    }
    for (const int signal : kIgnoredWriteSignals) replaceAction(signal, actionOf(SIG_IGN, 0));
    sigset_t handled = gKeyWaitSignals;
    for (const int signal : kCrashSignals) sigaddset(&handled, signal);
    unblock(handled, &gPreviousMask);
}

ScreenSignals::~ScreenSignals() {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (gReplaced[signal]) ::sigaction(signal, &gPrevious[signal], nullptr);
        gReplaced[signal] = false;
    }
    ::sigprocmask(SIG_SETMASK, &gPreviousMask, nullptr);
    gHooks = {};
    gScreenSignals = false;
}

const sigset_t& ScreenSignals::keyWaitSignals() {
    return gKeyWaitSignals;
}

}  // namespace veldor
