#pragma once
// The modes of a run, one row each, in the order the usage shows them. The one table drives
// main's dispatch (which mode runs), the usage text (each mode's form, built from its words and
// the options' values, and its paragraph) and the check of which modes may be asked for together
// (command_line.cpp, whose table of options says which option asks for each mode).

#include <span>
#include <string_view>

#include "cli/command_line.h"

namespace veldor {

// One word of a mode's form in the usage: an option by its long name, or options of which one
// is given, their names between "|" ("on|off", "offset | keep-read"); each is shown with the
// value its row of the options names.
struct SynopsisWord {
    std::string_view options;
    enum Need { Required, Optional } need;  // Optional: shown in brackets
};

struct ModeForm {
    RunMode mode;
    // The mode's form in the usage, after "veldor", in order; the usage folds it to its width.
    std::span<const SynopsisWord> synopsis;
    // The mode's paragraph of the usage, with its line ends.
    std::string_view description;
    // The other modes whose options it may not be given with, in the order they are checked:
    // the first one given is the one the complaint names.
    std::span<const RunMode> refusedBeside;
    // Runs the mode and answers the exit status (cli/script_modes.h); null for the screen,
    // which main runs itself.
    int (*run)(const CommandLine& line);
};

// Every mode, the screen first.
std::span<const ModeForm> modeForms();

// The row of `mode`.
const ModeForm& modeForm(RunMode mode);

}  // namespace veldor
