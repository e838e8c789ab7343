#include "bulk/network_batch.h"

namespace veldor {

BoardNetworks scanNetworks(Board& board, const std::string& network) {
    return scanNetworks(board.files, kConferencesFile, board.conferenceCount, network);
}

void runNetworkBatch(Board& board, const NetworkBatch& batch, BatchCounts& counts,
                     BatchObserver&& observer) {
    runNetworkBatch(board, batch, counts, observer);
}

void runNetworkBatch(Board& board, const NetworkBatch& batch, BatchCounts& counts,
                     BatchObserver& observer) {
    const NetworkEntryChanges changes(batch.members, batch.change, board.settingsLayout());
    const SettingsFile file =
        board.settingsFile(batch.dryRun ? SettingsAccess::ReadOnly : SettingsAccess::ReadWrite);
    // The last user's record lies furthest out: when it fits, every record of the span does,
    // and a span that does not fit is refused before anything is opened or written.
    if (batch.users.last >= batch.users.first) file.requireRecordFits(batch.users.last);
    // A USERS.SUP that may be read but not written refuses the run here, not at the first
    // user whose record changes.
    if (!batch.dryRun) file.requireWritable();
    // A record the change leaves as it is gets no write, and a user past the end of the file
    // whose record would be all zeros gets no record.
    SettingsPass pass(file);
    observer.passOpened();
    // Only the network's entries are read, and only those of them that change are written.
    const std::vector<RecordRange> runs = changes.entryRuns();
    runCountedPass(pass, counts, [&] {
        for (std::int64_t user = batch.users.first; user <= batch.users.last; ++user) {
            if (observer.stopRequested()) break;
            // The counts of this user join the total only once its record is done with. A dry run
            // reads the record and changes only its own copy.
            ChangeCounts userCounts;
            const bool done = pass.update(
                user, runs,
                [&](std::span<std::uint8_t> entries) {
                    userCounts = changes.applyToEntries(entries);
                },
                batch.skipLocked ? SettingsPass::WhenLocked::Skip : SettingsPass::WhenLocked::Fail);
            counts.users += 1;
            if (!done) {
                counts.skipped += 1;
                observer.userSkipped(user);
            }
            counts.changed += userCounts.changed;
            counts.alreadySo += userCounts.alreadySo;
            observer.userDone(counts);
        }
    });
}

}  // namespace veldor
