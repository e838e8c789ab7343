#pragma once
// A second process that holds a record lock on a byte range of a file, as the running board (a
// DOS emulator's POSIX lock) or another copy of the tool (an open file description lock) would,
// until it is told to let go or its time is up; and one that writes under such a lock, as the
// board does when a caller reads on.
//
// Header-only and POSIX alone, so that the tests of every layer can use it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veldor::testing {

class LockHolder {
  public:
    enum class Kind { Posix, OpenFileDescription };
    enum class Mode { Shared, Exclusive };

    // Starts the process and waits until it holds the lock (holding() tells whether it does).
    // With `holdFor` set it lets go by itself after that time; else when release() is called.
    LockHolder(const std::string& path, std::int64_t offset, std::int64_t length, Mode mode,
               Kind kind = Kind::Posix,
               std::chrono::milliseconds holdFor = std::chrono::milliseconds(-1)) {
        int ready[2], control[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        if (::pipe2(control, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(control[1]);
            const int descriptor = ::open(path.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = mode == Mode::Shared ? F_RDLCK : F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = offset;
            lock.l_len = length;
            const int command = kind == Kind::Posix ? F_SETLK : F_OFD_SETLK;
            // Whether it holds the lock, and from when: the clock of `holdFor` starts here.
            // The monotonic clock is the same in every process of the machine.
            const Report report{descriptor >= 0 && ::fcntl(descriptor, command, &lock) == 0,
                                std::chrono::steady_clock::now().time_since_epoch().count()};
            if (::write(ready[1], &report, sizeof report) != sizeof report || !report.held) {
                ::_exit(1);
            }
            // Until the test closes its end of the control pipe, or the time is up.
            pollfd wait{control[0], POLLIN, 0};
            ::poll(&wait, 1, static_cast<int>(holdFor.count()));
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(control[0]);
        control_ = control[1];
        Report report{};
        holding_ =
            child_ > 0 && ::read(ready[0], &report, sizeof report) == sizeof report && report.held;
        heldSince_ = std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(report.since));
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holding() const { return holding_; }
    // The process holding the lock (and the file open), while it runs.
    pid_t pid() const { return child_; }
    // The moment the process took the lock: a time bound on a wait for it is taken from here,
    // as `holdFor` is, not from a moment after the hand-off.
    std::chrono::steady_clock::time_point heldSince() const { return heldSince_; }

    // Lets go of the lock and waits until the process has ended.
    void release() {
        if (control_ >= 0) ::close(control_);
        control_ = -1;
        if (child_ > 0) {
            int status = 0;
            ::waitpid(child_, &status, 0);
        }
        child_ = -1;
        holding_ = false;
    }

  private:
    struct Report {
        bool held;
        std::chrono::steady_clock::rep since;
    };

    pid_t child_ = -1;
    int control_ = -1;
    bool holding_ = false;
    std::chrono::steady_clock::time_point heldSince_{};
};

// Bytes to write at a byte offset (from 0) of a file.
struct WrittenPiece {
    std::int64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// A second process takes its own exclusive POSIX lock on `length` bytes from `offset` (waiting
// for it), writes every piece, lets go and ends. True when all of it was written.
inline bool writeAsAnotherProgram(const std::string& path, std::int64_t offset,
                                  std::int64_t length, const std::vector<WrittenPiece>& pieces) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const int descriptor = ::open(path.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = offset;
        lock.l_len = length;
        if (descriptor < 0 || ::fcntl(descriptor, F_SETLKW, &lock) != 0) ::_exit(1);
        for (const WrittenPiece& piece : pieces) {
            if (::pwrite(descriptor, piece.bytes.data(), piece.bytes.size(), piece.offset) !=
                static_cast<ssize_t>(piece.bytes.size())) {
                ::_exit(1);
            }
        }
        lock.l_type = F_UNLCK;
        ::fcntl(descriptor, F_SETLK, &lock);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace veldor::testing
