/*
 * Finds the conferences of one network and applies one change to them in the settings record of
 * each user in a range. The scan also collects every network name with its number of conferences.
 * The batch takes the members found, prepares their changes once, then updates user by user,
 * adding to totals that the caller owns and can still read if the pass stops early. The summary
 * turns those totals into one line of text.
 */
#include "cli/network_batch.h"

#include <unordered_map>

#include "data/host_records.h"

namespace veldor {

BoardNetworks scanNetworks(Board& board, const std::string& network) {
    BoardNetworks networks;
    // With conferences on A, B and A, the places are 0, 1 and 0 again, which gives the names A, B
    // and the counts 2, 1.
    std::unordered_map<std::string, std::size_t> seen;  // each text's place in names
    forEachHostRecord(board.files, kConferencesFile, board.conferenceCount,
                      [&](std::int64_t index, std::span<const std::uint8_t> bytes) {
                          const ConferenceRecord record = decodeConferenceRecord(bytes);
                          std::string text = networkText(record);
                          if (text == network) {
                              networks.members.push_back(networkConference(index, record));
                          }
                          // The key is copied from `text`, so moving `text` into names below
                          // leaves the map intact. For a name already seen, the offered place is
                          // ignored and the stored one comes back.
                          const auto [place, isNew] = seen.try_emplace(text, networks.names.size());
                          if (isNew) {
                              networks.names.push_back(std::move(text));
                              networks.conferenceCounts.push_back(0);
                          }
                          networks.conferenceCounts[place->second] += 1;
                      });
    return networks;
}

void runNetworkBatch(Board& board, const NetworkBatch& batch, BatchCounts& counts,
                     const std::function<bool()>& stopRequested,
                     const std::function<void(const BatchCounts&)>& afterUser) {
    const NetworkEntryChanges changes(batch.members, batch.change, board.settingsLayout());
    SettingsPass pass(
        board.settingsFile(batch.dryRun ? SettingsAccess::ReadOnly : SettingsAccess::ReadWrite));
    for (std::int64_t user = batch.users.first; user <= batch.users.last; ++user) {
        // Asked only between users, so a stop never leaves a user half counted. Either callback
        // may be empty, hence the test before the call.
        if (stopRequested && stopRequested()) return;
        // The counts of this user join the total only once its record is done with. A dry run
        // reads the record and changes only its own copy.
        ChangeCounts userCounts;
        pass.update(user,
                    [&](std::span<std::uint8_t> record) { userCounts = changes.applyTo(record); });
        counts.users += 1;
        counts.changed += userCounts.changed;
        counts.alreadySo += userCounts.alreadySo;
        if (afterUser) afterUser(counts);
    }
}

std::string batchSummary(const BatchCounts& counts, std::int64_t totalUsers, bool dryRun) {
    std::string line = std::to_string(counts.users);
    if (counts.users != totalUsers) line.append(" of ").append(std::to_string(totalUsers));
    // The noun follows the total, not the count done: "0 of 1 user", "1 of 5 users".
    line.append(totalUsers == 1 ? " user, " : " users, ");
    line.append(std::to_string(counts.changed));
    line.append(counts.changed == 1 ? " entry " : " entries ");
    line.append(dryRun ? "would change, " : "changed, ");
    line.append(std::to_string(counts.alreadySo)).append(" already so");
    return line;
}

}  // namespace veldor
