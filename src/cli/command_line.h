#pragma once
// The program's arguments: what the run is asked to do, read before anything is opened and
// before the terminal is touched. Parsing is pure (arguments in, a CommandLine or one line of
// complaint out); main does the printing and the exit.
//
// Options are described by one table in command_line.cpp: a long name, an optional short letter,
// whether it takes a value, and how it sets the CommandLine. The accepted forms are those of
// getopt_long: --name, --name=value, --name value, -x, -xvalue, -x value, short letters grouped
// (-hV), and "--" ending the options. The tool takes no operands.

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace veldor {

struct CommandLine {
    bool showHelp = false;     // --help, -h: the usage on standard output, exit 0
    bool showVersion = false;  // --version, -V: the name and version, exit 0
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
