#pragma once
// What a pass over many users (the network batch, the apply) tells the one who runs it as it
// goes: that USERS.SUP is open for the pass, whether to stop before the next user, each user
// skipped for its lock, and the counts after each user. Each has a default that changes nothing, so
// a pass run with the plain observer goes to its end and tells no one.

#include <cstdint>

#include "bulk/batch_counts.h"

namespace veldor {

class BatchObserver {
  public:
    virtual ~BatchObserver() = default;

    // USERS.SUP is open for the pass (or reads as missing), before the first user: a failure
    // before this is a refusal of the file itself, not a pass that stopped part-way.
    virtual void passOpened() {}
    // Asked before each user; true ends the pass there, before that user's record is read.
    virtual bool stopRequested() { return false; }
    // A user whose record another program still kept locked after the wait (the pass's
    // skipLocked), told before that user's userDone.
    virtual void userSkipped(std::int64_t /*user*/) {}
    // The counts once a user is done with, skipped or not.
    virtual void userDone(const BatchCounts& /*counts*/) {}
};

}  // namespace veldor
