#pragma once
// The fields of the current user's conference entries that the operator has set on the screen
// and that are not in USERS.SUP yet: the queued value an abandoned Conference command leaves,
// and a completed command's answers until they are written. The record in memory is only a
// copy of the file; every redraw reads the record again and lays these over it, and a write
// reads the answered entries again under the record's exclusive lock and lays them over those,
// so that whatever another program wrote to the rest of the record stays as it wrote it.
//
// Each field remembers the value the file held for it when the operator answered. Where the
// file holds another value by the time the answer is laid over it, another program changed
// that field since: its change is the newer one, so the file's value stays and the answer is
// dropped.

#include <cstdint>
#include <span>
#include <vector>

#include "data/settings.h"

namespace veldor {

class PendingChanges {
  public:
    // Remembers `field` of conference `conferenceIndex` as `answered` holds it now, in place of
    // the value `shown` holds (the file's, as the screen showed it before the answer). A field
    // answered again keeps the file's value of its first answer.
    void set(std::int64_t conferenceIndex, EntryField field, const ConferenceEntry& answered,
             const ConferenceEntry& shown);

    // Every remembered field put into the settings as just read from the file, or into the
    // entries of conferences() as just read, one after another; a field whose value in the file
    // is no longer the one it replaced is dropped, and the file's value stays.
    void layOver(UserSettings& settings);
    void layOverEntries(std::span<std::uint8_t> entries);

    // The conferences with a remembered field, in ascending order.
    std::vector<std::int64_t> conferences() const;

    void clear() { changes_.clear(); }
    bool empty() const { return changes_.empty(); }

  private:
    struct Change {
        std::int64_t conferenceIndex = 0;
        EntryFields fields;  // the answered fields
        ConferenceEntry values;  // the answers
        ConferenceEntry was;     // what the file held for each answered field
    };
    // Lays the change over the entry as the file holds it, dropping the fields the file has
    // changed since.
    static void apply(Change& change, ConferenceEntry& entry);
    // One per conference the operator answered for, in ascending order: a handful at most.
    std::vector<Change> changes_;
};

}  // namespace veldor
