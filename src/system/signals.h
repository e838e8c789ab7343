#pragma once
// The process's signals, for the command-line runs and for the screen, in one place.
//
// Termination. A signal that would end the process is caught by one handler: it notes the first
// such signal and asks the run to end at its next safe point (program_end.h): the next read of
// a file, a wait for a record lock or the key wait, which come between two steps and never
// inside a record's write. A command-line run that writes the board catches SIGINT, SIGTERM and
// SIGHUP (catchTerminationSignals): a user whose record was read is written to its end; the
// run then stops before the next, with every record whole, and the process ends by the same
// signal (endBySignal), so that the shell or the script that started it sees the conventional
// status (130 for SIGINT, 143 for SIGTERM). The screen catches every signal whose default
// action ends the process, the real-time ones included (ScreenSignals), and ends with the
// terminal restored. The handler is installed without SA_RESTART: a call blocked when the
// signal arrives (a pause in a record-lock wait, a write to an output that takes nothing, an
// open or a read that waits) returns early, and the caller looks at the request. A signal that
// was ignored when the program started (nohup, a background job) stays ignored; one a parent
// left blocked is unblocked, as blocked it would never be heard.
//
// The screen's terminal. A resize (SIGWINCH), a stop from outside (SIGTSTP), a continue
// (SIGCONT) and a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) are caught
// for the terminal back end, which registers what each does to the terminal
// (TerminalSignalHooks). A stop puts the terminal back as it was, stops the process for real
// and, once continued, takes the terminal again; a crash puts the terminal back and then takes
// the action that stood before (the default, or a sanitizer's report). A write to a closed pipe
// (SIGPIPE) and past the file size limit (SIGXFSZ) are ignored while the screen runs: they fail
// with EPIPE and EFBIG and are reported as a failed write is.

#include <signal.h>

namespace veldor {

// Catches SIGINT, SIGTERM and SIGHUP for a command-line run, as above.
void catchTerminationSignals();

// The first termination signal that arrived since catchTerminationSignals or ScreenSignals, or 0.
int terminationSignal();

// The signals a failed write raises that are ignored for a command-line run. SIGXFSZ always: a
// write past the file size limit then fails with EFBIG and is reported as any failed write is,
// rather than ending the process with no word. SIGPIPE with FileSizeAndPipe: a write to an
// output that has gone fails with EPIPE; with FileSizeOnly such a write ends the process by
// SIGPIPE, as it ends a filter.
enum class IgnoredWriteSignals { FileSizeOnly, FileSizeAndPipe };
void ignoreWriteSignals(IgnoredWriteSignals which);

// Ends the process by `signal` with its default action. Does not return.
[[noreturn]] void endBySignal(int signal);

// What the terminal back end does to the terminal when its signals arrive. Each runs inside a
// signal handler, and so makes async-signal-safe calls alone; any may be null.
struct TerminalSignalHooks {
    void (*leaveTerminal)() = nullptr;     // before a stop and a crash: the terminal as it was
    void (*returnToTerminal)() = nullptr;  // continued: the terminal taken again
    void (*resized)() = nullptr;           // the window has a new size
};

// The screen's signals, as above, from construction until destruction, which puts every action
// and the signal mask back as they were. One at a time.
class ScreenSignals {
  public:
    explicit ScreenSignals(const TerminalSignalHooks& hooks);
    ~ScreenSignals();
    ScreenSignals(const ScreenSignals&) = delete;
    ScreenSignals& operator=(const ScreenSignals&) = delete;

    // The signals the key wait lets in only while it waits, and keeps blocked otherwise, so that
    // one arriving just before the wait is not missed: the termination signals and the
    // terminal's three.
    static const sigset_t& keyWaitSignals();
};

}  // namespace veldor
