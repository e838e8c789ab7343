#pragma once
// Turns a ProgramEnd into the end of the process: the run-time error report (or "*Break*"),
// the numbered files closed, the exit prompt when standard input and output are terminals.

#include <chrono>

#include "console/console.h"
#include "system/numbered_files.h"
#include "system/program_end.h"

namespace veldor {

// How long the exit prompt stands before the keys typed ahead are discarded.
constexpr std::chrono::milliseconds kExitPromptPause{300};

// Writes what the end calls for and closes every numbered file. Returns 0, the status the
// report itself ends with; after a failure the process's own status is the caller's to give.
// At a terminal the report is teletype text on the screen model; otherwise it is written to
// standard output as plain text with CR LF line ends, and nothing waits for a key.
// A normal end writes nothing and shows the last frame. Never throws a ProgramEnd: an end of
// input during the exit prompt's key wait simply ends the wait.
int finishProgram(Console& console, FileTable& files, const ProgramEnd& end,
                  std::chrono::milliseconds pause = kExitPromptPause);

}  // namespace veldor
