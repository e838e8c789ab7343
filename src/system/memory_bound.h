#pragma once
// How much memory the run lets the tables take whose size comes from a file's length (the
// ConferenceTable, a settings record and its decoded form). A huge file, sparse ones included,
// would otherwise have the program reserve and fill more than the machine holds, paging it for
// minutes before any allocation failed. Checked once, before any such table is allocated.

#include <cstdint>

#include "system/program_end.h"

namespace veldor {

// Half the machine's physical memory, or the process's address-space or data-size limit
// (RLIMIT_AS, RLIMIT_DATA) when one of them is lower, and never more than a size_t counts
// (4 GiB less a byte on a 32-bit host).
std::uint64_t memoryBound();

// `count` items of `bytesEach` bytes, or the largest value when that does not fit.
std::uint64_t bytesFor(std::uint64_t count, std::uint64_t bytesEach);

// Ends the run with "Out of memory" (7) when `bytes` is more than memoryBound().
void requireMemory(std::uint64_t bytes, StepLocation where = StepLocation::current());

}  // namespace veldor
