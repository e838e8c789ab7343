#pragma once
// How a run ends. Every failure anywhere ends the program the same way: fatalError throws a
// ProgramEnd carrying the error number and the address of the failing step; main catches it,
// closes the numbered files, writes the run-time error report, then the failure line on
// standard error (complain, below), and exits with kFailureStatus. endProgram and the "*Break*"
// of the line editor end the run through the same type (exit status 0), so nothing is half done
// and tests catch every end in-process.

#include <cstdint>
#include <string>
#include <string_view>

namespace veldor {

// The exit status of a run that failed: a file could not be opened, read or written, or memory
// ran out. Its failure line is on standard error.
constexpr int kFailureStatus = 1;

// Writes "veldor: ", the message and a line end to standard error, in one write: the failure
// line (text/failure_line.h makes its words).
void complain(std::string_view message);

// The run-time error numbers and their messages.
enum class ErrorCode : int {
    IllegalFunctionCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    TypeMismatch = 13,
    OutOfStringSpace = 14,
    BadFileNameOrNumber = 52,
    FileNotFound = 53,
    FileAlreadyOpen = 55,
    DiskFull = 61,
    InputPastEndOfFile = 62,
    BadRecordNumber = 63,
    BadFileName = 64,
    PermissionDenied = 70,
    DiskNotReady = 71,
    DiskMediaError = 72,
    PathFileAccessError = 75,
    PathNotFound = 76,
};

struct ProgramEnd {
    enum class Kind {
        Normal,  // endProgram: nothing printed
        Fatal,   // fatalError: the run-time error report
        Break,   // Ctrl+C in the line editor: "*Break*", then the exit prompt
    };
    Kind kind = Kind::Normal;
    ErrorCode error = ErrorCode::IllegalFunctionCall;  // meaningful for Fatal only
    std::uint32_t address = 0;                         // meaningful for Fatal only
    // A failure met on a file: the file as it was named, and the system's reason in words when
    // the system gave one (else empty). The run-time error report shows neither; the command
    // line's modes name both.
    std::string file{};
    std::string reason{};
    // What to do about it, where the cause is plain ("line 2 of VELDOR.CFG is ... without its
    // trailing '/'"), else empty. The report shows nothing of it; the line on standard error is
    // followed by it.
    std::string advice{};
};

// Where a failing step stands in the source. Filled in by the compiler at the call site, like
// std::source_location, but built on the builtins that both g++ and clang provide.
struct StepLocation {
    const char* file = "";
    unsigned line = 0;
    static constexpr StepLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) {
        return {file, line};
    }
};

// Ends the run normally (exit status 0, the screen left as it is).
[[noreturn]] void endProgram();

// Ends the run with the run-time error report for `error`. The address names the failing step:
// a hash of the call site, stable for one build.
[[noreturn]] void fatalError(ErrorCode error, StepLocation where = StepLocation::current());

// Ends the run as fatalError does, for a failure met on the file `file`. `reason` says why in the
// system's words (strerror), or is empty when the tool itself found the fault.
[[noreturn]] void fileError(ErrorCode error, std::string_view file, std::string_view reason = {},
                            StepLocation where = StepLocation::current());

// Ends the run with "*Break*".
[[noreturn]] void breakProgram();

// A termination signal (SIGTERM, SIGHUP, SIGINT and every other whose default action would end
// the process), or an output that has gone away, only notes that the run must end; the run ends
// at the next safe point, between two steps and never inside a record write.
// Async-signal-safe.
void requestTermination();
bool terminationRequested();
void clearTerminationRequest();

// The safe point: ends the run (endProgram) when a termination has been requested. The key wait
// is one, and so is every read of a record file (FileTable::getRecord) and every open or text
// read that a signal interrupts: the loops that may run long (the table load, the search, the
// Network command's list) read as they go, and so end within moments of the signal. While a
// TerminationDeferred lives, the safe points let the request wait.
void endIfTerminationRequested();

// A step that must go to its end once it has begun, as a user's change that spans many writes
// (the screen's Network command over the conferences of one network): while one lives, a
// termination request is noted and waits, and the run ends at the first safe point after it is
// gone. Bounded by the step itself, which may wait for record locks as it goes.
class TerminationDeferred {
  public:
    TerminationDeferred();
    ~TerminationDeferred();
    TerminationDeferred(const TerminationDeferred&) = delete;
    TerminationDeferred& operator=(const TerminationDeferred&) = delete;
};

// The message of an error number, exactly as the report prints it ("File not found").
std::string_view errorMessage(ErrorCode error);

// The address of a call site: FNV-1a over the file name and line.
std::uint32_t stepAddress(const StepLocation& where);

// "1A2B:3C4D": two groups of four uppercase hexadecimal digits.
std::string addressText(std::uint32_t address);

// The report's message line without its line ends:
// "File not found in module VELDOR20 at address 1A2B:3C4D".
std::string errorReportLine(const ProgramEnd& end);

}  // namespace veldor
