#pragma once
// A step of a test run in a forked child process, for what must not touch the test process
// itself: a file size limit, a mount namespace, the rights of an ordinary user. The child reports
// through its exit status alone.
//
// Header-only and POSIX alone, so that the tests of every layer can use it.

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "system/program_end.h"
#include "testing/ordinary_user.h"

namespace veldor::testing {

enum class Rights { Keep, Drop };

inline constexpr int kCannotDropRights = 250;  // the child could not become uid 65534
inline constexpr int kChildThrew = 252;        // the step threw something other than an end
inline constexpr int kChildDied = -1;          // the child did not exit

// Runs `step` in a child, as the ordinary user (testing/ordinary_user.h) when `rights` is Drop
// and the tests run as root. The child exits with the number the step returns, or with the number
// of the error that ended the program inside it; the result is that exit status, or kChildDied. The
// child is killed when the test process is gone.
inline int inChild(Rights rights, const std::function<int()>& step) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        if (rights == Rights::Drop && ::geteuid() == 0 && !becomeOrdinaryUser()) {
            ::_exit(kCannotDropRights);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(kChildDied);
        int result = 0;
        try {
            result = step();
        } catch (const ProgramEnd& end) {
            result = static_cast<int>(end.error);
        } catch (...) {
            result = kChildThrew;
        }
        ::_exit(result);
    }
    int status = 0;
    if (child < 0) return kChildDied;
    pid_t waited;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return waited == child && WIFEXITED(status) ? WEXITSTATUS(status) : kChildDied;
}

// Puts the calling process (a child of inChild) into a mount namespace of its own. Root needs
// nothing more; an ordinary user first enters a user namespace of its own in which it is root,
// as itself, where the system allows that. False when it could not.
inline bool enterMountNamespace() {
    if (::geteuid() == 0) return ::unshare(CLONE_NEWNS) == 0;
    const std::string uid = std::to_string(::geteuid());
    const std::string gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const auto put = [](const char* path, const std::string& text) {
        const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
        if (descriptor < 0) return false;
        const bool written =
            ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(descriptor);
        return written;
    };
    return put("/proc/self/setgroups", "deny") &&
           put("/proc/self/uid_map", uid + " " + uid + " 1") &&
           put("/proc/self/gid_map", gid + " " + gid + " 1");
}

}  // namespace veldor::testing
