// veldor: edits each user's per-conference settings in a DOS bulletin board's USERS.SUP.
// The arguments are read first: --help and --version print and exit, anything else unknown is
// refused with exit status 2, and in every such case nothing is opened and the terminal is not
// touched. --network, --report, --apply and --networks run the command line's modes for scripts
// (cli/script_modes.h), as the table of modes (cli/modes.h) says, and end with their own exit
// statuses. With no mode the console clears the screen, start-up reads VELDOR.CFG (or the
// --config file) and the board's files, and the command loop runs until Q, the end of input,
// *Break* or a termination signal (exit status 0) or a failure: its run-time error report, then
// a line on standard error naming the file and the reason, and exit status 1.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "cli/modes.h"
#include "cli/script_modes.h"
#include "console/console.h"
#include "console/error_report.h"
#include "console/terminal_backend.h"
#include "core/command_loop.h"
#include "core/startup.h"
#include "session/session.h"
#include "system/program_end.h"
#include "system/standard_descriptors.h"
#include "text/failure_line.h"

namespace {

// Standard output would not take what the run writes there: the system's reason.
int outputFailed(int systemError) {
    veldor::complain(std::string("standard output: ") + std::strerror(systemError));
    return veldor::kFailureStatus;
}

// --help and --version: exit status 0, or 1 when standard output would not take the text.
int printAndExit(std::string_view text) {
    if (veldor::writeAll(STDOUT_FILENO, text)) return 0;
    return outputFailed(errno);
}

int runInteractive(const std::string& configFile, const veldor::JournalChoice& journal) {
    using namespace veldor;
    TerminalBackend terminal;
    Console console(terminal);
    Session session(console);
    ProgramEnd end;
    try {
        console.clearScreen();
        startUp(session, configFile, journal);
        runCommandLoop(session);
    } catch (const ProgramEnd& thrown) {
        end = thrown;
    } catch (const std::bad_alloc&) {
        // An allocation that no step checked itself ends the run as a table out of memory does:
        // the report, never an abort. Unwinding has given back what the failing step held.
        end = {ProgramEnd::Kind::Fatal, ErrorCode::OutOfMemory,
               stepAddress(StepLocation::current())};
    } catch (const std::length_error&) {
        end = {ProgramEnd::Kind::Fatal, ErrorCode::OutOfMemory,
               stepAddress(StepLocation::current())};
    }
    const int status = finishProgram(console, session.files, end);
    terminal.restore();
    // The report on the screen is the board's own; a failure also says, once the terminal is
    // itself again, which file failed and why, and the status tells a wrapper that it failed.
    if (end.kind == ProgramEnd::Kind::Fatal) {
        complainOf(end);
        return kFailureStatus;
    }
    return status;
}

// An allocation that fails before the console stands, or while the report is written: the
// terminal is restored as the back end unwinds, and the report is written as plain text.
int reportOutOfMemory() {
    using namespace veldor;
    const ProgramEnd end{ProgramEnd::Kind::Fatal, ErrorCode::OutOfMemory,
                         stepAddress(StepLocation::current())};
    try {
        veldor::writeAll(STDOUT_FILENO, "\r\n" + errorReportLine(end) + "\r\n");
        complain(errorMessage(ErrorCode::OutOfMemory));
    } catch (const std::bad_alloc&) {
        veldor::writeAll(STDERR_FILENO, "veldor: Out of memory\n");
    }
    return veldor::kFailureStatus;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veldor;
    // Before any open, so that no file takes 0, 1 or 2.
    const ClosedDescriptors closed = openClosedStandardDescriptors();
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto parsed = parseCommandLine(arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        veldor::writeAll(STDERR_FILENO, error->message + "\n");
        return kUsageErrorStatus;
    }
    const CommandLine& line = std::get<CommandLine>(parsed);
    // What goes to standard output is the result of every run but the screen's: with standard
    // output closed it would go to /dev/null, which holds the number, and the run would seem to
    // have done its work. It fails before anything is opened instead.
    if (closed.output && (line.showHelp || line.showVersion || line.mode != RunMode::Interactive)) {
        return outputFailed(EBADF);
    }
    if (line.showHelp) return printAndExit(usageText());
    if (line.showVersion) return printAndExit(versionText());
    // A mode for scripts runs as its row says; the screen is main's own.
    if (const auto run = modeForm(line.mode).run) return run(line);
    try {
        return runInteractive(line.configFile.value_or(std::string(kConfigFileName)),
                              journalChoiceOf(line));
    } catch (const std::bad_alloc&) {
        return reportOutOfMemory();
    }
}
