/*
 * Takes and releases byte-range locks through fcntl calls that return at once. tryLockRange sorts
 * the result of an attempt into a LockOutcome, and lockRange repeats it while the range is busy,
 * sleeping in between. Both releases share one helper, where a length of 0 means the whole file.
 */
#include "system/record_lock.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>

namespace veldor {

namespace {

using Clock = std::chrono::steady_clock;

// Sleeps once; a signal may end the sleep early, and the caller looks at the clock again.
void pause(std::chrono::milliseconds interval) {
    // nanosleep rejects a nanosecond part of a billion or more, so whole seconds are split off:
    // 1500 ms becomes 1 s and 500,000,000 ns.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(interval);
    const timespec length{static_cast<time_t>(nanoseconds.count() / 1'000'000'000),
                          static_cast<long>(nanoseconds.count() % 1'000'000'000)};
    ::nanosleep(&length, nullptr);
}

// The open file description lock of `type` on the range; a length of 0 is every byte from
// `offset` on. l_pid must be 0 for such locks.
struct flock rangeLock(short type, std::int64_t offset, std::int64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    lock.l_pid = 0;
    return lock;
}

}  // namespace

LockOutcome tryLockRange(int descriptor, std::int64_t offset, std::int64_t length, LockMode mode) {
    if (length == 0) return LockOutcome::Locked;
    struct flock lock = rangeLock(mode == LockMode::Shared ? F_RDLCK : F_WRLCK, offset, length);
    for (;;) {
        if (::fcntl(descriptor, F_OFD_SETLK, &lock) == 0) return LockOutcome::Locked;
        switch (errno) {
            case EINTR:
                continue;
            // A conflicting lock may be reported with either code.
            case EAGAIN:
            case EACCES:
                return LockOutcome::Busy;
            case ENOLCK:
            case EINVAL:
            case EOPNOTSUPP:
                return LockOutcome::Unsupported;
            default:
                return LockOutcome::Failed;
        }
    }
}

namespace {

void unlock(int descriptor, std::int64_t offset, std::int64_t length) {
    struct flock lock = rangeLock(F_UNLCK, offset, length);
    // Only an interrupted call is repeated; any other error ends the loop.
    while (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0 && errno == EINTR) {
    }
}

}  // namespace

void unlockRange(int descriptor, std::int64_t offset, std::int64_t length) {
    if (length != 0) unlock(descriptor, offset, length);
}

void unlockAll(int descriptor) {
    unlock(descriptor, 0, 0);
}

LockOutcome lockRange(int descriptor, std::int64_t offset, std::int64_t length, LockMode mode,
                      const LockWait& wait) {
    // Fixed once, on a clock that setting the system time does not move, so the time spent in
    // beforePause counts towards the limit.
    const auto deadline = Clock::now() + wait.limit;
    for (;;) {
        const LockOutcome outcome = tryLockRange(descriptor, offset, length, mode);
        // The try comes before the clock check, so a limit of 0 still makes one attempt.
        if (outcome != LockOutcome::Busy || Clock::now() >= deadline) return outcome;
        // The range is not locked here, so a hook that throws leaves nothing to release.
        if (wait.beforePause) wait.beforePause();
        pause(wait.interval);
    }
}

}  // namespace veldor
