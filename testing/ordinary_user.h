#pragma once
// The ordinary user a test runs a child process as when the tests run as root: uid and gid
// 65534, with no supplementary groups, so that the file permissions the test sets up apply.
//
// Header-only and POSIX alone, so that the tests of every room can use it.

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

namespace veldor::testing {

inline constexpr uid_t kOrdinaryUserId = 65534;
inline constexpr gid_t kOrdinaryGroupId = 65534;

// Gives up root for the ordinary user, for good; false when a step failed (errno tells why).
// Async-signal-safe, for a forked child before its exec.
inline bool becomeOrdinaryUser() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kOrdinaryGroupId) == 0 &&
           ::setuid(kOrdinaryUserId) == 0;
}

}  // namespace veldor::testing
