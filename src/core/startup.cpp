#include "core/startup.h"

#include <cstdint>

#include "system/memory_bound.h"

namespace veldor {

namespace {

// The memory the run needs for what the files' lengths decide, checked before any of it is
// allocated: the ConferenceTable, and two settings records with their decoded forms (the one
// shown and the one being read or written).
void requireTableMemory(const Session& session) {
    constexpr std::uint64_t perConference = ConferenceTable::kMostBytesPerConference +
                                            2 * (kConferenceEntryLength + sizeof(ConferenceEntry));
    constexpr std::uint64_t perFileArea = 2 * (kFileAreaEntryLength + sizeof(std::int16_t));
    // Each count is at most a file's length over its record length, so the sum cannot wrap.
    requireMemory(bytesFor(static_cast<std::uint64_t>(session.conferenceCount), perConference) +
                  bytesFor(static_cast<std::uint64_t>(session.fileAreaCount), perFileArea));
}

}  // namespace

void startUp(Session& session, const std::string& configFile, const JournalChoice& journal) {
    openBoard(session, configFile);
    useJournal(session, journal);
    // A USERS.SUP veldor may not write is shown all the same, read-only, and the screen says why.
    settingsWritable(session);
    session.currentUser = 1;
    session.page.first = 1;
    requireTableMemory(session);
    loadConferenceTable(session.files, kConferencesFile, session.conferenceCount,
                        session.conferenceTable);
}

}  // namespace veldor
