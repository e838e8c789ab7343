#pragma once
// Record locks on a byte range of an open file, taken so that the tool can work beside the
// running board and beside another copy of itself. They are open file description locks
// (fcntl F_OFD_SETLK): they belong to the open file, not to the process, so two opens in one
// process conflict as two processes do, and closing the file releases them. They conflict with
// classic POSIX record locks (F_SETLK, lockf), which is what a DOS emulator turns the board's
// own region locks into, so the board sees these locks and the tool sees the board's.
//
// A shared lock is taken for a read and an exclusive one for a write. A range held by someone
// else is tried again at short intervals for a bounded time; the wait never blocks in the
// kernel, so a termination signal is seen within one interval.

#include <chrono>
#include <cstdint>
#include <functional>

namespace veldor {

enum class LockMode {
    Shared,     // for reading: other shared locks may stand beside it, no exclusive one
    Exclusive,  // for writing: no other lock may overlap it
};

enum class LockOutcome {
    Locked,       // held until it is let go of or the file is closed
    Unsupported,  // the file system has no such locks (ENOLCK, EINVAL, EOPNOTSUPP): none taken
    Busy,         // someone else still holds an overlapping lock that conflicts
    Failed,       // any other error; errno tells which
};

// One try, without waiting, on `length` bytes from byte `offset` (counted from 0). A length of
// 0 locks nothing and is Locked at once (fcntl would take it as "to the end of the file").
LockOutcome tryLockRange(int descriptor, std::int64_t offset, std::int64_t length, LockMode mode);

// Lets go of the range. A file system without such locks has nothing to let go of.
void unlockRange(int descriptor, std::int64_t offset, std::int64_t length);
// Lets go of every lock the open file holds, before it is closed. Closing releases them only
// when the last reference to the open file goes, and another process may hold one for a
// moment (reading /proc/PID/fdinfo, as lsof and monitoring agents do): a lock left to the
// close would stand until then, and the next lock on the record, the board's or the tool's
// own, would find it busy.
void unlockAll(int descriptor);

// How long a lock someone else holds is waited for: up to the wait's limit, or one try alone (a
// reader that has waited the limit once already and can go on without the range).
enum class LockPatience { UpToLimit, OneTry };

struct LockWait {
    std::chrono::milliseconds limit{5000};   // how long a busy range is tried again
    std::chrono::milliseconds interval{10};  // the pause between two tries
    // Runs before every pause; it may end the program (a termination signal that arrived).
    std::function<void()> beforePause;
};

// Tries until the range is locked, the limit has passed (Busy), or the lock cannot be had
// for another reason (Unsupported, Failed). A pause cut short by a signal counts as a pause.
LockOutcome lockRange(int descriptor, std::int64_t offset, std::int64_t length, LockMode mode,
                      const LockWait& wait);

}  // namespace veldor
