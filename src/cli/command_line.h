#pragma once
// The program's arguments: what the run is asked to do, read before anything is opened and
// before the terminal is touched. Parsing is pure (arguments in, a CommandLine or one line of
// complaint out, no I/O); main does the printing and the exit. It drives getopt_long, whose state
// is global: one parse at a time.
//
// Options are described by one table in command_line.cpp: a long name, an optional short letter,
// whether it takes a value, how it sets the CommandLine and the mode it asks for; the modes,
// and which of them go together, are the table of cli/modes.h. glibc's getopt_long reads them, so
// the accepted forms are its own: --name, --name=value, --name value, an unambiguous
// abbreviation of a long name (--rep), -x, short letters grouped (-hV), and "--" ending the
// options. The tool takes no operands. The arguments are taken in order and, as GNU tools do,
// the first of --help, --version or a refused argument decides: --help and --version are
// answered whatever follows them, and an argument refused before them is refused. A value given
// as the next argument that looks like an option ("--network --on") is a missing value; such a
// value is given as --name=value. An option given twice, or one that does not fit with the
// others (--on with --off, --grant without --on, --keep-read with --offset, --users without a
// mode, --apply with another mode), is refused like an unknown one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "bulk/user_range.h"

namespace veldor {

enum class RunMode {
    Interactive,  // the account screen (no mode option)
    Network,      // --network NAME --on|--off: one network of every user in the range
    Report,       // --report: every setting of every user in the range, as text
    Apply,        // --apply FILE: the settings a report's text gives, set on the board
    Networks,     // --networks: the board's networks with the number of conferences of each
    History,      // --history [ID]: the journal's changes, or every field of one
    Undo,         // --undo ID: one change of the journal put back
};
constexpr std::size_t kRunModeCount = static_cast<std::size_t>(RunMode::Undo) + 1;

struct CommandLine {
    bool showHelp = false;     // --help, -h: the usage on standard output, exit 0
    bool showVersion = false;  // --version, -V: the name and version, exit 0
    RunMode mode = RunMode::Interactive;
    // --config FILE: the configuration file to read instead of VELDOR.CFG in the current
    // directory.
    std::optional<std::string> configFile{};

    // --network NAME --on|--off [--offset N | --keep-read] [--grant] [--dry-run]
    // [--skip-locked]; with --report, NAME alone: the network whose conferences the report
    // lists.
    std::string network{};
    bool networkGiven = false;  // --network was given (its NAME may be empty)
    bool turnOn = false;        // --on; --off leaves it false
    double offset = 0;          // --offset N: a decimal number not below 0, the default 0
    bool keepRead = false;      // --keep-read: with --on, every last-read pointer stays
    bool grant = false;
    bool dryRun = false;      // for --network and --apply
    bool skipLocked = false;  // --skip-locked, for --network and --apply

    // --apply FILE [--dry-run] [--skip-locked]: "-" is standard input.
    std::string applyFile{};

    // --users RANGE, for --network, --report, --apply, --history and --undo; none: every user.
    std::optional<UserRange> users{};

    // --journal FILE: the journal to write (and read) instead of VELDOR.JNL beside the
    // configuration file; --no-journal: none written; --journal-size SIZE: the journal's bound
    // in bytes (a number, or with K, M or G after it).
    std::optional<std::string> journalFile{};
    bool noJournal = false;
    std::optional<std::uint64_t> journalSize{};
    // --history ID (the value after --history when it is a number) and --undo ID.
    std::optional<std::uint64_t> historyChange{};
    std::uint64_t undoChange = 0;

    // The arguments as given, each quoted as a shell would take it back, joined by blanks: the
    // mode a change of the journal records.
    std::string asGiven{};
};

// Arguments that were not understood: the line for standard error, without its line end.
struct UsageError {
    std::string message;
};

// The exit status of a run whose arguments were not understood.
constexpr int kUsageErrorStatus = 2;

// `arguments` are the program's arguments without the program name (argv[1] on).
std::variant<CommandLine, UsageError> parseCommandLine(std::span<const std::string_view> arguments);

// The text of --help and of --version, each ending in a line end.
std::string usageText();
std::string versionText();

}  // namespace veldor
