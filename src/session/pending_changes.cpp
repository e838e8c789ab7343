/*
 * Keeps answers field by field and lays them over entries as the file holds them. set records an
 * answer with the value it replaced; layOver and layOverEntries pass the changes through apply,
 * which writes an answer only where that value still stands and otherwise forgets it. Changes left
 * without a field are then erased. The list stays sorted by conference, one change to each, which
 * set's search relies on.
 */
#include "session/pending_changes.h"

#include <algorithm>

namespace veldor {

namespace {

// The answer to one field over the file's value: kept while the file still holds the value it
// replaced, else dropped from `fields`.
template <typename Value>
void layField(EntryFields& fields, EntryField field, Value answer, Value was, Value& inFile) {
    if (!fields.has(field)) return;
    // Expects the file's own value: laid twice over the same entry, an answer of 1 over 0 finds 1
    // on the second pass and is dropped.
    if (inFile == was) {
        inFile = answer;
    } else {
        fields.remove(field);
    }
}

}  // namespace

void PendingChanges::set(std::int64_t conferenceIndex, EntryField field,
                         const ConferenceEntry& answered, const ConferenceEntry& shown) {
    auto change = std::lower_bound(
        changes_.begin(), changes_.end(), conferenceIndex,
        [](const Change& c, std::int64_t index) { return c.conferenceIndex < index; });
    if (change == changes_.end() || change->conferenceIndex != conferenceIndex) {
        change = changes_.insert(change, {conferenceIndex, {}, {}, {}});
    }
    // Read before the add below, which would make it false. Later answers leave `was` alone: 0
    // shown and 1 answered, then 1 shown and 2 answered, keeps 0 as `was` and 2 as the value, so a
    // file still holding 0 matches.
    const bool first = !change->fields.has(field);
    change->fields.add(field);
    switch (field) {
        case EntryField::Queued:
            change->values.queued = answered.queued;
            if (first) change->was.queued = shown.queued;
            break;
        case EntryField::Access:
            change->values.access = answered.access;
            if (first) change->was.access = shown.access;
            break;
        case EntryField::LastRead:
            change->values.lastRead = answered.lastRead;
            if (first) change->was.lastRead = shown.lastRead;
            break;
        case EntryField::AuxWord:
            change->values.auxWord = answered.auxWord;
            if (first) change->was.auxWord = shown.auxWord;
            break;
    }
}

void PendingChanges::apply(Change& change, ConferenceEntry& entry) {
    // Copied out of the packed entry and back: its fields are not aligned for a reference.
    std::int16_t queued = entry.queued, access = entry.access, auxWord = entry.auxWord;
    std::int32_t lastRead = entry.lastRead;
    layField(change.fields, EntryField::Queued, change.values.queued, change.was.queued, queued);
    layField(change.fields, EntryField::Access, change.values.access, change.was.access, access);
    layField(change.fields, EntryField::LastRead, change.values.lastRead, change.was.lastRead,
             lastRead);
    layField(change.fields, EntryField::AuxWord, change.values.auxWord, change.was.auxWord, auxWord);
    entry.queued = queued;
    entry.access = access;
    entry.lastRead = lastRead;
    entry.auxWord = auxWord;
}

void PendingChanges::layOver(UserSettings& settings) {
    for (Change& change : changes_) apply(change, settings.entry(change.conferenceIndex));
    std::erase_if(changes_, [](const Change& c) { return c.fields.empty(); });
}

void PendingChanges::layOverEntries(std::span<std::uint8_t> entries) {
    // The bytes hold one entry per change, back to back in the order conferences() gives, so no
    // change may be added or dropped between that call and this one.
    std::size_t at = 0;
    for (Change& change : changes_) {
        const auto bytes = entries.subspan(at, kConferenceEntryLength);
        ConferenceEntry entry = loadEntry(bytes);
        apply(change, entry);
        storeEntry(bytes, entry);
        at += kConferenceEntryLength;
    }
    // Erased only after the loop: a change that loses its last field still has its entry in the
    // bytes, and the later ones are found by counting it.
    std::erase_if(changes_, [](const Change& c) { return c.fields.empty(); });
}

std::vector<std::int64_t> PendingChanges::conferences() const {
    std::vector<std::int64_t> indexes;
    indexes.reserve(changes_.size());
    for (const Change& change : changes_) indexes.push_back(change.conferenceIndex);
    return indexes;
}

}  // namespace veldor
