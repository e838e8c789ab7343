#pragma once
// The modes of a run, one row each, in the order the usage shows them. The one table drives
// main's dispatch (which mode runs), the usage text (each mode's form and paragraph) and the
// check of which modes may be asked for together (command_line.cpp, whose table of options says
// which option asks for each mode).

#include <span>
#include <string_view>

#include "cli/command_line.h"

namespace veldor {

struct ModeForm {
    RunMode mode;
    // The mode's form in the usage, after "veldor ", with its continuation lines and line end.
    std::string_view synopsis;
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
