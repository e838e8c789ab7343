/*
 * Takes the lowest of several ceilings as the bound and ends the run when a request exceeds it. A
 * ceiling that cannot be read counts as the largest value, so it drops out of the minimum.
 */
#include "system/memory_bound.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace veldor {

namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

std::uint64_t softLimit(int resource) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kLargest;
    return limit.rlim_cur;
}

std::uint64_t physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kLargest;
    return bytesFor(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(pageSize));
}

}  // namespace

std::uint64_t memoryBound() {
    // A table is one allocation: on a 32-bit host none can pass what a size_t counts, however
    // much memory the machine has.
    constexpr std::uint64_t kAddressable = std::numeric_limits<std::size_t>::max();
    return std::min(
        {physicalMemory() / 2, softLimit(RLIMIT_AS), softLimit(RLIMIT_DATA), kAddressable});
}

std::uint64_t bytesFor(std::uint64_t count, std::uint64_t bytesEach) {
    // Dividing first keeps the product from wrapping: for 8-byte items, a count of 2^61 is over
    // the quotient 2^61 - 1 and saturates.
    if (bytesEach != 0 && count > kLargest / bytesEach) return kLargest;
    return count * bytesEach;
}

void requireMemory(std::uint64_t bytes, StepLocation where) {
    // A saturated bytesFor() result is always refused, since halving physicalMemory() keeps the
    // bound below kLargest.
    if (bytes > memoryBound()) fatalError(ErrorCode::OutOfMemory, where);
}

}  // namespace veldor
