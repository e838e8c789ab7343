#pragma once
// Signals in a command-line run. SIGINT, SIGTERM and SIGHUP, when the run writes the board: the
// handler notes the signal and asks the run to end at its next safe point (program_end.h): the
// next read of a file, or a wait for a record lock, which come between two users and never
// inside a record's write. A user whose record was read is written to its end; the run then
// stops before the next, with every record whole, and the process ends by the same signal, so
// that the shell or the script that started it sees the conventional status (130 for SIGINT,
// 143 for SIGTERM).

namespace veldor {

// Installs the handlers (without SA_RESTART: a pause in a record-lock wait ends early). A signal
// that was ignored when the program started (nohup, a background job) stays ignored.
void catchStopSignals();

// The signals a failed write raises that are ignored. SIGXFSZ always: a write past the file size
// limit then fails with EFBIG and is reported as any failed write is, rather than ending the
// process with no word. SIGPIPE with FileSizeAndPipe: a write to an output that has gone fails
// with EPIPE; with FileSizeOnly such a write ends the process by SIGPIPE, as it ends a filter.
enum class IgnoredWriteSignals { FileSizeOnly, FileSizeAndPipe };
void ignoreWriteSignals(IgnoredWriteSignals which);

// The first stop signal that arrived since catchStopSignals, or 0.
int stopSignal();

// Ends the process by `signal` with its default action. Does not return.
[[noreturn]] void endBySignal(int signal);

}  // namespace veldor
