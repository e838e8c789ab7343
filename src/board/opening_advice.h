#pragma once
// What to tell the operator when a board does not open for a cause that is plain from what was
// read: VELDOR.CFG not in the current directory, a VELDOR.CFG without its line 2, a data
// directory written without its trailing '/' (the files are there, under the name with the
// slash), a relative data directory taken from the current directory. The run-time error report
// stays as it is; the advice follows the line on standard error. Looks at the file system (the
// current directory, the name with the slash) but changes nothing.

#include <optional>
#include <string>

#include "system/program_end.h"

namespace veldor {

// How far opening the board got when it failed.
struct OpeningState {
    std::string configFile;    // as it was named
    bool configNamed = false;  // named by --config, not the one of the current directory
    std::optional<std::string> dataPath{};  // line 2, once it was read
};

// The advice for `end`, a failure met while opening the board; empty when the cause is not one
// of the plain ones above.
std::string openingAdvice(const ProgramEnd& end, const OpeningState& state);

}  // namespace veldor
