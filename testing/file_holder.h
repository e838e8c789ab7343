#pragma once
// A second process that holds a file open, without any lock, under a name of the test's
// choosing, until it is told to let go: a program running beside the board (a DOS emulator that
// passes no record locks) as /proc shows it.
//
// Header-only and POSIX alone, so that the tests of every layer can use it.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace veldor::testing {

class FileHolderProcess {
  public:
    // Starts the process and waits until it holds `path` open (holding() tells whether it
    // does). Its name (/proc/PID/comm) is `name`, which the kernel cuts to 15 bytes.
    FileHolderProcess(const std::string& path, const std::string& name) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        const pid_t parent = ::getpid();
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            ::prctl(PR_SET_NAME, name.c_str());
            const char held = ::open(path.c_str(), O_RDWR | O_CLOEXEC) >= 0 ? 1 : 0;
            if (::write(ready[1], &held, 1) != 1 || held == 0) ::_exit(1);
            // Until the test ends it (several holders at once each inherit the others' pipes,
            // so no pipe's end tells one of them to go).
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char held = 0;
        holding_ = child_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~FileHolderProcess() { release(); }
    FileHolderProcess(const FileHolderProcess&) = delete;
    FileHolderProcess& operator=(const FileHolderProcess&) = delete;

    bool holding() const { return holding_; }
    pid_t pid() const { return child_; }

    // Ends the process (a child of this one, not yet waited for, so the pid is still its own)
    // and waits until it has gone, its file closed.
    void release() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            int status = 0;
            while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        child_ = -1;
        holding_ = false;
    }

  private:
    pid_t child_ = -1;
    bool holding_ = false;
};

}  // namespace veldor::testing
