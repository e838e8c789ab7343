/*
 * Lists the networks found in the conference records, and turns one network on or off in users'
 * settings records. Both list builders decode every conference in index order and name it by
 * networkText. The members that scanNetworks collects have the form the NetworkEntryChanges
 * constructor takes, which runs changedEntry on each and boils the result down to a mask, one word
 * per conference and runs of neighbours. Those tables are not altered afterwards, so one object
 * serves any number of records: either whole through applyTo, or as the packed bytes of entryRuns
 * through applyToEntries.
 */
#include "data/network_change.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "text/values.h"

namespace veldor {

namespace {

// How many of an entry's leading bytes a change looks at: queued, access and lastRead.
constexpr std::size_t kChangedPart = 8;
// The eight-byte loads and stores at the start of an entry must not reach into the next one.
static_assert(kChangedPart <= kConferenceEntryLength);

// Eight bytes as they lie in memory.
std::uint64_t wordOf(const std::uint8_t* bytes) {
    // Copied rather than read through a cast pointer, because entries lie ten bytes apart and so
    // are often not aligned for a 64-bit load.
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

}  // namespace

std::string networkText(const ConferenceRecord& conference) {
    return conference.networkFlag == 0 ? std::string("Local") : conference.networkName;
}

std::vector<std::string> networkChoices(FileTable& files, int fileNumber,
                                        std::int64_t conferenceCount) {
    std::vector<std::string> list;
    std::unordered_set<std::string> seen;
    const auto first = [&](const ConferenceRecord& record) {
        list.push_back(networkText(record));
        seen.insert(upperCase(list.front()));
    };
    // With no conferences the pass below visits nothing, so the first entry has to come from here.
    if (conferenceCount == 0) {
        first(decodeConferenceRecord(readHostRecord(files, fileNumber, 1)));
    }
    forEachHostRecord(
        files, fileNumber, conferenceCount,
        [&](std::int64_t c, std::span<const std::uint8_t> bytes) {
            const ConferenceRecord record = decodeConferenceRecord(bytes);
            // The upper-cased text is only the key; the list keeps the spelling met first.
            // "FidoNet" followed by "FIDONET" gives the single entry "FidoNet".
            if (c == 1) {
                first(record);
            } else if (record.networkFlag != 0 &&
                       seen.insert(upperCase(record.networkName)).second) {
                list.push_back(record.networkName);
            }
        },
        kNetworkRecordsPerBlock);
    return list;
}

BoardNetworks scanNetworks(FileTable& files, int fileNumber, std::int64_t conferenceCount,
                           const std::string& network) {
    BoardNetworks networks;
    std::unordered_map<std::string, std::size_t> seen;  // each text's place in names
    forEachHostRecord(
        files, fileNumber, conferenceCount,
        [&](std::int64_t index, std::span<const std::uint8_t> bytes) {
            const ConferenceRecord record = decodeConferenceRecord(bytes);
            if (isOnNetwork(record, network)) {
                networks.members.push_back(networkConference(index, record));
            }
            std::string text = networkText(record);
            // The size is taken before the push below, so it is the place a new text is about to
            // get. The map copies its key, which leaves the text free to be moved into names.
            // Texts A, B, A give names A, B and counts 2, 1.
            const auto [place, isNew] = seen.try_emplace(text, networks.names.size());
            if (isNew) {
                networks.names.push_back(std::move(text));
                networks.conferenceCounts.push_back(0);
            }
            networks.conferenceCounts[place->second] += 1;
        },
        kNetworkRecordsPerBlock);
    return networks;
}

std::int32_t pointerBelow(std::int32_t highMessage, double offset) {
    // Written as a negation so that an offset that is not a number also ends here. With a highest
    // message of 100, an offset of 30 gives 70, while 100 or 150 leaves 100.
    if (!(highMessage > offset)) {
        return highMessage;
    }
    using Limits = std::numeric_limits<std::int32_t>;
    // Limited while still a double, since converting one outside the 32-bit range is undefined. A
    // negative offset can go past the upper end.
    const double pointer =
        std::clamp(nearestWholeOfSum(-offset, highMessage), static_cast<double>(Limits::min()),
                   static_cast<double>(Limits::max()));
    return static_cast<std::int32_t>(pointer);
}

ConferenceEntry changedEntry(const ConferenceEntry& entry, const NetworkConference& conference,
                             const NetworkChange& change) {
    // Fields not assigned below pass through from the entry given; the constructor's comparison of
    // two results depends on that.
    ConferenceEntry changed = entry;
    if (change.turnOn) {
        changed.queued = 1;
        changed.access = conference.isPrivate == 1 && change.grant ? 1 : 0;
        if (!change.keepRead)
            changed.lastRead = pointerBelow(conference.highMessage, change.offset);
    } else {
        changed.queued = 0;
        changed.access = 0;
    }
    return changed;
}

NetworkEntryChanges::NetworkEntryChanges(std::span<const NetworkConference> conferences,
                                         const NetworkChange& change, const SettingsLayout& layout)
    : recordLength_(layout.recordLength()) {
    try {
        settings_.reserve(conferences.size());
    } catch (const std::bad_alloc&) {
        fatalError(ErrorCode::OutOfMemory);
    }
    const ConferenceEntry zeros{};
    const ConferenceEntry ones{-1, -1, -1, -1};
    std::int64_t previous = 0;
    for (const NetworkConference& conference : conferences) {
        // The only check of a conference's place: applyTo later writes at the offsets made from it
        // without looking again.
        if (conference.index < 1 || conference.index > layout.conferenceCount) {
            fatalError(ErrorCode::IllegalFunctionCall);
        }
        // A byte the rule keeps comes out as 0 here and as 0xFF from the other entry, so equal
        // bytes can only be ones the rule sets.
        const auto fromZeros = encodeEntry(changedEntry(zeros, conference, change));
        const auto fromOnes = encodeEntry(changedEntry(ones, conference, change));
        std::uint8_t set[kChangedPart] = {};
        for (std::size_t i = 0; i < kConferenceEntryLength; ++i) {
            const bool setByTheRule = fromZeros[i] == fromOnes[i];
            // Only the first eight bytes are put in; the rule keeps the last two as they are.
            if (i >= kChangedPart) {
                if (setByTheRule) fatalError(ErrorCode::IllegalFunctionCall);
                continue;
            }
            set[i] = setByTheRule ? 0xFF : 0;
        }
        const std::uint64_t mask = wordOf(set);
        // The same bytes for every conference of one change.
        if (settings_.empty()) kept_ = ~mask;
        // One kept_ serves all entries, so the first conference fixes it and a later one with a
        // different mask is refused.
        if (~mask != kept_) fatalError(ErrorCode::IllegalFunctionCall);
        // Conferences 3, 4, 5 and 9 make two runs: offset 20, first 0, count 3, and offset 80,
        // first 3, count 1. An index given twice starts a run of its own.
        if (runs_.empty() || conference.index != previous + 1) {
            const auto offset =
                static_cast<std::size_t>((conference.index - 1) * kConferenceEntryLength);
            runs_.push_back({offset, settings_.size(), 0});
        }
        ++runs_.back().count;
        previous = conference.index;
        // The kept bytes must be zero here, because applying the change merges this word in with
        // an OR.
        settings_.push_back(wordOf(fromZeros.data()) & mask);
    }
}

ChangeCounts NetworkEntryChanges::applyTo(std::span<std::uint8_t> record) const {
    // The run offsets hold for this layout alone; a shorter record would be written past its end.
    if (static_cast<std::int64_t>(record.size()) != recordLength_) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    // Taken into locals first: a store into the record's bytes might, for all the compiler
    // knows, change the tables, which it would then load again for every entry.
    std::uint8_t* const bytes = record.data();
    const std::uint64_t* const settings = settings_.data();
    const std::uint64_t kept = kept_;
    std::int64_t changed = 0;
    for (const Run& run : runs_) {
        std::uint8_t* place = bytes + run.offset;
        const std::uint64_t* set = settings + run.first;
        const std::size_t count = run.count;
        for (std::size_t i = 0; i < count; ++i, place += kConferenceEntryLength) {
            const std::uint64_t old = wordOf(place);
            // Turning off, an entry with queued 1, access 1 and lastRead 70 becomes 0, 0 and still
            // 70, as the last four bytes come from the old word.
            const std::uint64_t now = (old & kept) | set[i];
            changed += now != old;
            std::memcpy(place, &now, sizeof now);
        }
    }
    const auto count = static_cast<std::int64_t>(settings_.size());
    return {changed, count - changed};
}

std::vector<RecordRange> NetworkEntryChanges::entryRuns() const {
    std::vector<RecordRange> runs;
    runs.reserve(runs_.size());
    for (const Run& run : runs_) {
        // A run at offset 20 of 3 entries becomes the 30 bytes from 20. Neighbours are already
        // joined, so conferences in ascending order give ranges that do not touch.
        runs.push_back({static_cast<std::int64_t>(run.offset),
                        static_cast<std::int64_t>(run.count) * kConferenceEntryLength});
    }
    return runs;
}

ChangeCounts NetworkEntryChanges::applyToEntries(std::span<std::uint8_t> entries) const {
    if (entries.size() != settings_.size() * kConferenceEntryLength) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    // The gaps between runs are gone here and settings_ has the same order, so entry i takes word
    // i and the runs are not needed. For conferences 3, 4, 5 and 9, the entry of 9 lies at byte
    // 30.
    std::uint8_t* place = entries.data();
    const std::uint64_t* const settings = settings_.data();
    const std::uint64_t kept = kept_;
    const std::size_t count = settings_.size();
    std::int64_t changed = 0;
    for (std::size_t i = 0; i < count; ++i, place += kConferenceEntryLength) {
        const std::uint64_t old = wordOf(place);
        const std::uint64_t now = (old & kept) | settings[i];
        changed += now != old;
        std::memcpy(place, &now, sizeof now);
    }
    const auto total = static_cast<std::int64_t>(count);
    return {changed, total - changed};
}

}  // namespace veldor
