#pragma once
// What a pass over many users counts as it goes (the network change and the apply alike), and the
// one summary line both end with.

#include <cstdint>
#include <string>

#include "data/settings_pass.h"
#include "system/program_end.h"

namespace veldor {

struct BatchCounts {
    std::int64_t users = 0;      // users whose record was seen to its end, or skipped
    std::int64_t changed = 0;    // entries the change made different (or would, in a dry run)
    std::int64_t alreadySo = 0;  // entries that already were as the change makes them
    std::int64_t skipped = 0;    // users whose record another program kept locked
    std::int64_t written = 0;    // users whose record was written
    // A wait for the disk failed: what was written is not known to be on it, and no summary
    // may say it was done.
    bool notOnDisk = false;
    // Users whose change was counted but never written: a failure came while their writes were
    // held for the journal. No summary may count them.
    std::int64_t dropped = 0;
};

// The summary line, without its line end: "1000 users, 2998 entries changed, 2 already so"; a
// dry run "would change"; a run that stopped early "412 of 1000 users, ..."; users skipped for
// their locks at the end, ", 2 users skipped".
std::string batchSummary(const BatchCounts& counts, std::int64_t totalUsers, bool dryRun);

// Runs `users` (a pass's work, user after user) and then puts what the pass wrote on the disk.
// However it ends, `counts` tells how many records were written, and a failure ends it with
// `notOnDisk` set when the wait for the disk failed, since that leaves every write before it in
// doubt.
template <typename Users>
void runCountedPass(SettingsPass& pass, BatchCounts& counts, Users users) {
    try {
        users();
        pass.finish();
        counts.written = pass.recordsWritten();
    } catch (const ProgramEnd&) {
        counts.written = pass.recordsWritten();
        counts.notOnDisk = pass.syncFailed();
        counts.dropped = pass.writesDropped();
        throw;
    }
}

}  // namespace veldor
