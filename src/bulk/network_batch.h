#pragma once
// One network turned on or off for a span of users at once, by the Network command's own rule
// (data/network_change.h). The conferences of the network are found once, at the start, by
// one pass over MCONF.DAT, and what the change sets in each of their entries is worked out once.
// Then USERS.SUP is opened once (data/settings.h, SettingsPass), and user after user in order
// the user's whole settings record is read, every entry of the network in it changed, and the
// record written back, all under the record's exclusive lock; every other byte goes back as
// read, and a record the change leaves as it was is not written. A user past the end of
// USERS.SUP reads as zeros and gets a record of zeros with the network's entries set when any of
// them is not zero (turning a network off leaves such a user without one). A dry run reads each
// record under a shared lock, counts, and writes nothing (nor creates a missing USERS.SUP).

#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "bulk/batch_counts.h"
#include "bulk/batch_observer.h"
#include "bulk/user_range.h"
#include "data/network_change.h"

namespace veldor {

// Reads every conference of the open board once, for `network` (data/network_change.h).
BoardNetworks scanNetworks(Board& board, const std::string& network);

struct NetworkBatch {
    std::vector<NetworkConference> members;
    NetworkChange change;  // worked out once per member (NetworkEntryChanges) for every user
    UserSpan users;
    bool dryRun = false;
    // A record still locked by another program after the wait: the user is skipped (and the
    // observer told), where else the run ends.
    bool skipLocked = false;
};

// Runs the batch over the board. `counts` grows user by user, so that it tells how far the run
// got when it stops or a failure ends it part-way (a ProgramEnd, thrown between two records or
// before a record was written). The observer is asked before each user whether to stop, and
// told of each user skipped and of the counts after each user.
void runNetworkBatch(Board& board, const NetworkBatch& batch, BatchCounts& counts,
                     BatchObserver&& observer = BatchObserver());
void runNetworkBatch(Board& board, const NetworkBatch& batch, BatchCounts& counts,
                     BatchObserver& observer);

}  // namespace veldor
