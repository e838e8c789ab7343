#pragma once
// What to tell the operator when a board does not open for a cause that is plain from what was
// read: VELDOR.CFG not in the current directory, a VELDOR.CFG without its line 2, a data
// directory written without its trailing '/' (the files are there, under the name with the
// slash), one written as DOS names it ("C:\BBS\DATA\", where the Linux directory the DOS
// emulator mounts is wanted), one that is not there, a relative one taken from the current
// directory, and one file missing from a directory that holds the board's others. The run-time
// error report stays as it is; the advice follows the line on standard error. Looks at the file
// system (the current directory, the name with the slash) but changes nothing.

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

// Sets the advice of `end`, a failure met while opening the board (left empty when the cause is
// not one of the plain ones), and, where the data directory itself is not there, names that
// directory as the file that failed in place of the first board file looked for in it.
void adviseOnOpening(ProgramEnd& end, const OpeningState& state);

}  // namespace veldor
