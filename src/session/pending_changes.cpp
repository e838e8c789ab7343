/*
 * Holds the operator's unwritten edits as one change per conference, each with a bit mask of the
 * fields set and their values. Both layOver functions go through apply, on decoded settings or on
 * raw record bytes, so a field whose bit is clear keeps what the target holds. Neither empties the
 * list.
 */
#include "session/pending_changes.h"

#include <algorithm>

namespace veldor {

namespace {

bool has(unsigned fields, EntryField field) {
    return (fields & static_cast<unsigned>(field)) != 0;
}

}  // namespace

void PendingChanges::set(std::int64_t conferenceIndex, EntryField field,
                         const ConferenceEntry& entry) {
    auto change = std::find_if(changes_.begin(), changes_.end(), [&](const Change& c) {
        return c.conferenceIndex == conferenceIndex;
    });
    if (change == changes_.end()) {
        changes_.push_back({conferenceIndex, 0, {}});
        // Taken anew because push_back may have moved the elements.
        change = changes_.end() - 1;
    }
    // Queued and then LastRead give 1 | 4 = 5; setting a field again keeps the bit and replaces
    // its value.
    change->fields |= static_cast<unsigned>(field);
    switch (field) {
        case EntryField::Queued:
            change->values.queued = entry.queued;
            break;
        case EntryField::Access:
            change->values.access = entry.access;
            break;
        case EntryField::LastRead:
            change->values.lastRead = entry.lastRead;
            break;
    }
}

void PendingChanges::apply(const Change& change, ConferenceEntry& entry) {
    if (has(change.fields, EntryField::Queued)) entry.queued = change.values.queued;
    if (has(change.fields, EntryField::Access)) entry.access = change.values.access;
    if (has(change.fields, EntryField::LastRead)) entry.lastRead = change.values.lastRead;
}

void PendingChanges::layOver(UserSettings& settings) const {
    for (const Change& change : changes_) apply(change, settings.entry(change.conferenceIndex));
}

void PendingChanges::layOver(std::span<std::uint8_t> record) const {
    for (const Change& change : changes_) {
        // The entry is decoded from this record first, so its unset fields are encoded back with
        // the record's own values.
        ConferenceEntry entry = decodeEntry(record, change.conferenceIndex);
        apply(change, entry);
        const auto bytes = encodeEntry(entry);
        // Indexes count from 1: conference 3 starts two entry lengths into the record.
        std::copy(bytes.begin(), bytes.end(),
                  record.begin() + (change.conferenceIndex - 1) * kConferenceEntryLength);
    }
}

}  // namespace veldor
