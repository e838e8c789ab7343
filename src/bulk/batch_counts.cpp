/*
 * Words the closing line of a pass from its counts, fitting singular or plural to each number.
 */
#include "bulk/batch_counts.h"

namespace veldor {

std::string batchSummary(const BatchCounts& counts, std::int64_t totalUsers, bool dryRun) {
    std::string line = std::to_string(counts.users);
    if (counts.users != totalUsers) line.append(" of ").append(std::to_string(totalUsers));
    // The noun follows the total, not the count before it: 1 user of 1000 gives "1 of 1000 users",
    // a total of 1 "1 user".
    line.append(totalUsers == 1 ? " user, " : " users, ");
    line.append(std::to_string(counts.changed));
    line.append(counts.changed == 1 ? " entry " : " entries ");
    line.append(dryRun ? "would change, " : "changed, ");
    line.append(std::to_string(counts.alreadySo)).append(" already so");
    if (counts.skipped > 0) {
        line.append(", ").append(std::to_string(counts.skipped));
        line.append(counts.skipped == 1 ? " user skipped" : " users skipped");
    }
    return line;
}

}  // namespace veldor
