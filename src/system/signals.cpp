#include "system/signals.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "system/program_end.h"

namespace veldor {

namespace {

volatile std::sig_atomic_t gStopSignal = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Notes the signal, and asks the run to end at its next safe point (program_end.h): the next
// read of a file or wait for a lock, never inside a write.
void onStop(int signal) {
    if (gStopSignal == 0) gStopSignal = signal;
    requestTermination();
}

}  // namespace

void catchStopSignals() {
    gStopSignal = 0;
    clearTerminationRequest();
    for (const int signal : kStopSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = onStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(signal, &action, nullptr);
    }
    // A parent may have left them blocked; blocked, they would never be heard.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : kStopSignals) sigaddset(&stops, signal);
    ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

void ignoreWriteSignals(IgnoredWriteSignals which) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    if (which == IgnoredWriteSignals::FileSizeAndPipe) ::sigaction(SIGPIPE, &ignore, nullptr);
}

int stopSignal() {
    return gStopSignal;
}

void endBySignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Not ended (the signal cannot end this process): the status a shell would show.
    ::_exit(128 + signal);
}

}  // namespace veldor
