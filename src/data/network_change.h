#pragma once
// The network rule: which networks a board has, which conferences belong to a network, and what
// turning a network on or off makes of each of their entries in a user's settings record. The
// screen's Network command (one conference at a time, for the user shown) and the command
// line's batch (every conference of the network at once, for each user in turn) both take it
// from here, so that they apply the very same rule.
//
// A conference's network is its network text (networkText). Two lists of networks are made from
// MCONF.DAT, and they differ on purpose: the screen's Network command offers each network once,
// letter case not counting (networkChoices), while the command line names every spelling and
// takes as members only the conferences whose text is exactly the one asked for (scanNetworks),
// as the screen's own pass over a chosen network does (isOnNetwork).
//
// Turning on: queued 1; access 1 where the conference's isPrivate is exactly 1 and access is
// granted, else 0 (for a conference that is not private too); lastRead `offset` messages below
// the highest message (pointerBelow), unless the pointers are kept (the command line's
// --keep-read: queue a network without marking its messages read). Turning off: queued 0 and
// access 0. auxWord, and lastRead when turning off or kept, stay as read; so does every byte
// outside the conference's entry.
//
// What a change sets in an entry depends on the conference alone, never on the user, so it is
// worked out once per conference (NetworkEntryChanges) and then put into as many records as there
// are.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/host_records.h"
#include "data/record_writes.h"
#include "data/settings.h"
#include "system/numbered_files.h"

namespace veldor {

struct NetworkChange {
    bool turnOn = false;
    double offset = 0;      // turning on: how far below the highest message the pointer goes
    bool grant = false;     // turning on: access to the network's private conferences
    bool keepRead = false;  // turning on: every lastRead stays as read, offset unused
};

// The network a conference belongs to, as the Network command sees it: "Local" when its network
// flag is zero, else its network name (which may be empty). Compared exactly, letter case
// counting.
std::string networkText(const ConferenceRecord& conference);

// Whether the conference belongs to `network`: its network text is exactly that, letter case
// counting.
inline bool isOnNetwork(const ConferenceRecord& conference, const std::string& network) {
    return conference.networkFlag == 0 ? network == "Local" : conference.networkName == network;
}

// What the rule needs of one conference of the network.
struct NetworkConference {
    std::int64_t index = 0;  // conference index, from 1
    std::int16_t isPrivate = 0;
    std::int32_t highMessage = 0;
};
inline NetworkConference networkConference(std::int64_t index, const ConferenceRecord& record) {
    return {index, record.isPrivate, record.highMessage};
}

// MCONF.DAT is read for the lists this many records at a time.
constexpr std::int64_t kNetworkRecordsPerBlock = 1024;

// The networks the screen's Network command offers, from conferences 1 to `conferenceCount` of
// MCONF.DAT open under `fileNumber`: the distinct networks in the order of their first
// conference, compared without regard to letter case and spelled as first seen. Conference 1
// always gives the first entry (read alone, as zeros, when the board has none); later
// conferences add only network names, so "Local" is there exactly when conference 1 is local.
std::vector<std::string> networkChoices(FileTable& files, int fileNumber,
                                        std::int64_t conferenceCount);

// What comes of the conferences when one network is looked for, as the command line does.
struct BoardNetworks {
    // Every distinct network text of the board's conferences, spelled exactly (letter case
    // counting, "Local" for the local ones), in the order of each one's first conference.
    std::vector<std::string> names;
    // How many conferences have each of those texts, in the same order.
    std::vector<std::int64_t> conferenceCounts;
    // The conferences whose network text is exactly the one asked for, in index order.
    std::vector<NetworkConference> members;
};
// Reads conferences 1 to `conferenceCount` of MCONF.DAT open under `fileNumber` once, for
// `network`.
BoardNetworks scanNetworks(FileTable& files, int fileNumber, std::int64_t conferenceCount,
                           const std::string& network);

// The pointer `offset` messages below the highest message: the exact difference rounded to the
// nearest whole number (a tie to the even one) and limited to the 32-bit range, or the highest
// message itself when the offset is not below it.
std::int32_t pointerBelow(std::int32_t highMessage, double offset);

// What the change makes of the entry of one conference of the network: the rule itself.
ConferenceEntry changedEntry(const ConferenceEntry& entry, const NetworkConference& conference,
                             const NetworkChange& change);

struct ChangeCounts {
    std::int64_t changed = 0;    // entries that the change made different
    std::int64_t alreadySo = 0;  // entries that already were as the change makes them
};

// The change of every entry of a network in a settings record of one board's layout, worked out
// once from the network's conferences by the rule above and then put into as many records as
// there are. Which bytes of an entry the rule sets, and to what, does not depend on the entry:
// they are found by applying the rule to an entry of zero bytes and to one of 0xFF bytes, and
// taking the bytes that come out the same (queued and access, and lastRead when turning on
// without keeping it; the rule keeps auxWord). They are kept as they lie in memory, so that putting
// one entry's change in is one load, one comparison and one store, whatever the host's byte order.
class NetworkEntryChanges {
  public:
    // A conference the layout has no entry for is error 5.
    NetworkEntryChanges(std::span<const NetworkConference> conferences, const NetworkChange& change,
                        const SettingsLayout& layout);

    // Puts the change into one user's whole settings record, of the layout's length (error 5
    // for any other).
    ChangeCounts applyTo(std::span<std::uint8_t> record) const;

    // The runs of neighbouring entries of the network's conferences, in the order given: what a
    // pass reads of each record (data/settings_pass.h) and hands to applyToEntries.
    std::vector<RecordRange> entryRuns() const;
    // Puts the change into the entries of entryRuns(), laid one after another (error 5 for any
    // other length).
    ChangeCounts applyToEntries(std::span<std::uint8_t> entries) const;

  private:
    // Entries of conferences that follow one another lie next to one another: a run of them is
    // walked without looking up each one's place.
    struct Run {
        std::size_t offset = 0;  // the place of the run's first entry in the record
        std::size_t first = 0;   // its first entry in settings_
        std::size_t count = 0;
    };
    std::int64_t recordLength_ = 0;
    std::uint64_t kept_ = 0;               // the bytes of the eight that stay as read
    std::vector<Run> runs_;                // in the order of the conferences given
    std::vector<std::uint64_t> settings_;  // each entry's bytes that are set, the kept ones 0
};

}  // namespace veldor
