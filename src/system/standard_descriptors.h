#pragma once
// Standard input, output and error before anything else is opened. A descriptor among 0, 1 and 2
// that the parent left closed would go to the first file the program opens, so that the keys
// would be read from a board file or the screen written into one. Each closed one is opened on
// /dev/null instead: input that ends at once, output that goes nowhere.

#include <string_view>

namespace veldor {

// Which of the three the parent left closed.
struct ClosedDescriptors {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Opens every closed one of descriptors 0, 1 and 2 on /dev/null (0 for reading, 1 and 2 for
// writing). Where /dev/null cannot be opened, the number is taken by the root directory opened
// read-only, which reads and writes nothing. Call it first in main, before any other open.
// Returns which were closed, so that a run whose result goes to a closed standard output can
// say it has nowhere to go instead of writing it to /dev/null.
ClosedDescriptors openClosedStandardDescriptors();

// Writes the whole text, through short writes and interruptions: false, with errno set, when it
// could not (EIO for a write that took nothing), or when a termination signal (program_end.h)
// interrupted a write that was blocked. An output left non-blocking is waited for up to a second
// at a time. Async-signal-safe: the terminal's handlers write through it too.
bool writeAll(int descriptor, std::string_view text);

}  // namespace veldor
