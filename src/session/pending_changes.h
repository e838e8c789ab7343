#pragma once
// The fields of the current user's conference entries that the operator has set on the screen
// and that are not in USERS.SUP yet: the queued value an abandoned Conference command leaves,
// and a completed command's answers until they are written. The record in memory is only a
// copy of the file; every redraw reads the record again and lays these over it, and a write
// reads it again under its exclusive lock and lays them over that, so that whatever another
// program wrote to the rest of the record stays as it wrote it.

#include <cstdint>
#include <span>
#include <vector>

#include "data/settings.h"

namespace veldor {

enum class EntryField : unsigned { Queued = 1, Access = 2, LastRead = 4 };

class PendingChanges {
  public:
    // Remembers `field` of conference `conferenceIndex` as `entry` holds it now.
    void set(std::int64_t conferenceIndex, EntryField field, const ConferenceEntry& entry);

    // Every remembered field put into the settings, or into a whole record's bytes.
    void layOver(UserSettings& settings) const;
    void layOver(std::span<std::uint8_t> record) const;

    void clear() { changes_.clear(); }
    bool empty() const { return changes_.empty(); }

  private:
    struct Change {
        std::int64_t conferenceIndex = 0;
        unsigned fields = 0;
        ConferenceEntry values;
    };
    static void apply(const Change& change, ConferenceEntry& entry);
    // One per conference the operator answered for: a handful at most.
    std::vector<Change> changes_;
};

}  // namespace veldor
