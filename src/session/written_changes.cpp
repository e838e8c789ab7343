/*
 * Keeps a sorted list of the fields lately written and holds it against later reads of the record.
 * note() fills the list after a write; findPutBack() drops what is too old, then keeps, reports or
 * forgets the user's fields by the values just read. putBackNotice() words the result.
 */
#include "session/written_changes.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace veldor {
namespace {

constexpr std::array<EntryField, 3> kShownFields{EntryField::Queued, EntryField::Access,
                                                 EntryField::LastRead};

// The field's value, copied out of the packed entry.
std::int32_t valueOf(const ConferenceEntry& entry, EntryField field) {
    switch (field) {
        case EntryField::Queued:
            return entry.queued;
        case EntryField::Access:
            return entry.access;
        case EntryField::LastRead:
            return entry.lastRead;
        case EntryField::AuxWord:
            return entry.auxWord;
    }
    return 0;
}

}  // namespace

void WrittenChanges::note(std::int64_t user, std::int64_t conferenceIndex,
                          const ConferenceEntry& before, const ConferenceEntry& after,
                          Clock::time_point at) {
    for (const EntryField field : kShownFields) {
        const std::int32_t was = valueOf(before, field), wrote = valueOf(after, field);
        // A field this write left alone keeps its earlier note, if it has one, with the old time.
        if (was == wrote) continue;
        const Field noted{user, conferenceIndex, field, was, wrote, at};
        const auto place = [](const Field& f) {
            return std::tuple(f.user, f.conferenceIndex, static_cast<unsigned>(f.field));
        };
        const auto found =
            std::lower_bound(fields_.begin(), fields_.end(), noted,
                             [&](const Field& a, const Field& b) { return place(a) < place(b); });
        // After writes of 0 to 5 and 5 to 7 the note says was 5, wrote 7, so a read of 0 is no
        // put-back.
        if (found != fields_.end() && place(*found) == place(noted)) {
            *found = noted;
        } else {
            fields_.insert(found, noted);
        }
    }
}

std::optional<WrittenChanges::PutBack> WrittenChanges::findPutBack(std::int64_t user,
                                                                   const UserSettings& settings,
                                                                   Clock::time_point now) {
    // A field exactly 5 seconds old is still watched.
    std::erase_if(fields_, [&](const Field& f) { return now - f.at > kWatched; });
    std::optional<PutBack> found;
    std::erase_if(fields_, [&](const Field& f) {
        // This read tells nothing of another user's field or of one past its entries; such notes
        // stay until they age out.
        if (f.user != user ||
            f.conferenceIndex > static_cast<std::int64_t>(settings.entries.size())) {
            return false;
        }
        // With was 5 and wrote 7, a read of 7 keeps the note, 5 reports it and 6 drops it
        // silently. Further put-backs in the same read are dropped unreported.
        const std::int32_t value = valueOf(settings.entry(f.conferenceIndex), f.field);
        if (value == f.wrote) return false;
        if (value == f.was && !found) found = PutBack{f.user, f.conferenceIndex, f.field};
        return true;
    });
    return found;
}

std::string putBackNotice(const WrittenChanges::PutBack& putBack) {
    // Index 23 is shown as conference 22.
    return "User " + std::to_string(putBack.user) + ", conference " +
           std::to_string(putBack.conferenceIndex - 1) +
           ": your change was put back by another program";
}

}  // namespace veldor
