#pragma once
// What the screen's commands wrote into USERS.SUP in the last few seconds, field by field: the
// user, the conference, the field, the value it replaced and the value written, and when. A
// program that keeps a caller's record in memory (the board under a DOS emulator, which passes
// no record locks) may write that record back over the change a moment later; a read of the
// record that finds a written field at the value it replaced again tells the operator so. Pure
// logic: the caller gives the time and the record as read.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/settings.h"

namespace veldor {

class WrittenChanges {
  public:
    using Clock = std::chrono::steady_clock;
    // How long after its write a field is watched: a caller's record that the board held in
    // memory comes back within a second or two of the write it undoes.
    static constexpr std::chrono::seconds kWatched{5};

    // A written field found at the value it replaced.
    struct PutBack {
        std::int64_t user = 0;
        std::int64_t conferenceIndex = 0;
        EntryField field = EntryField::Queued;
        friend bool operator==(const PutBack&, const PutBack&) = default;
    };

    // Notes each shown field (queued, access, lastRead) of conference `conferenceIndex` of
    // `user`'s record that a write changed from `before` to `after`, at `at`; a field noted
    // before for the same place is replaced.
    void note(std::int64_t user, std::int64_t conferenceIndex, const ConferenceEntry& before,
              const ConferenceEntry& after, Clock::time_point at);

    // Looks at `user`'s record as just read from the file (`settings`, no pending change laid
    // over it) at `now`: the first written field of that user, in the order of the conferences,
    // that holds the value it replaced again, or nothing. A field found put back, or at a value
    // other than the two (someone's newer change), is watched no more; so is every field
    // written longer than kWatched before `now`.
    std::optional<PutBack> findPutBack(std::int64_t user, const UserSettings& settings,
                                       Clock::time_point now);

    bool empty() const { return fields_.empty(); }

  private:
    struct Field {
        std::int64_t user = 0;
        std::int64_t conferenceIndex = 0;
        EntryField field = EntryField::Queued;
        std::int32_t was = 0;
        std::int32_t wrote = 0;
        Clock::time_point at;
    };
    std::vector<Field> fields_;  // in the order of user, conference and field
};

// The operator's words for a put-back: "User 3, conference 22: your change was put back by
// another program", the conference by the board's number, as the screen's Conf column shows it.
std::string putBackNotice(const WrittenChanges::PutBack& putBack);

}  // namespace veldor
