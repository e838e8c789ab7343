// The fields the screen wrote, watched for a few seconds for another program that puts them
// back: found when the file holds the value a field replaced again, and then watched no more;
// left alone at the value written; forgotten at a third value (a newer change of someone else)
// and after the watch; never another user's.

#include "session/written_changes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veldor {
namespace {

using Clock = WrittenChanges::Clock;
using PutBack = WrittenChanges::PutBack;
using namespace std::chrono_literals;

// User 3's settings over four conferences, conference `index` holding `entry`.
UserSettings settingsWith(std::int64_t index, const ConferenceEntry& entry) {
    UserSettings settings;
    settings.entries = ConferenceEntries(4);
    settings.entry(index) = entry;
    return settings;
}

TEST(WrittenChanges, AWrittenFieldHeldAtTheValueItReplacedIsFoundOnceWithinTheWatch) {
    const Clock::time_point at = Clock::now();
    const ConferenceEntry before{0, 0, 100, 7};
    const ConferenceEntry after{1, 0, 50, 7};  // queued and lastRead written; access not
    struct Case {
        const char* what;
        std::int64_t user;
        ConferenceEntry inFile;
        Clock::duration since;
        std::optional<PutBack> found;
    };
    const Case cases[] = {
        {"as written", 3, after, 1s, std::nullopt},
        {"the pointer put back", 3, {1, 0, 100, 7}, 1s, PutBack{3, 2, EntryField::LastRead}},
        {"the whole entry put back", 3, before, 1s, PutBack{3, 2, EntryField::Queued}},
        {"queued put back at the watch's end",
         3,
         {0, 0, 50, 7},
         WrittenChanges::kWatched,
         PutBack{3, 2, EntryField::Queued}},
        {"put back after the watch", 3, before, WrittenChanges::kWatched + 1ms, std::nullopt},
        {"a field not written changed", 3, {1, 1, 50, 0}, 1s, std::nullopt},
        {"another user's record", 4, before, 1s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WrittenChanges written;
        written.note(3, 2, before, after, at);
        EXPECT_EQ(written.findPutBack(c.user, settingsWith(2, c.inFile), at + c.since), c.found);
        if (c.found) {
            // Said once: the same read again finds nothing.
            EXPECT_EQ(written.findPutBack(c.user, settingsWith(2, c.inFile), at + c.since),
                      std::nullopt);
        }
    }
}

TEST(WrittenChanges, AFieldIsWatchedUntilItIsPutBackChangedByAnotherOrItsWatchEnds) {
    const Clock::time_point at = Clock::now();
    const ConferenceEntry before{0, 0, 100, 0};
    const ConferenceEntry after{0, 0, 50, 0};
    WrittenChanges written;
    written.note(3, 2, before, after, at);
    // Read as written, again and again: still watched.
    EXPECT_EQ(written.findPutBack(3, settingsWith(2, after), at + 1s), std::nullopt);
    EXPECT_EQ(written.findPutBack(3, settingsWith(2, before), at + 2s),
              (PutBack{3, 2, EntryField::LastRead}));

    // A newer change by someone else (the caller read on): forgotten, and a later return to
    // the old value is that program's own.
    written.note(3, 2, before, after, at);
    EXPECT_EQ(written.findPutBack(3, settingsWith(2, {0, 0, 51, 0}), at + 1s), std::nullopt);
    EXPECT_EQ(written.findPutBack(3, settingsWith(2, before), at + 2s), std::nullopt);
    EXPECT_TRUE(written.empty());

    // A second write of the same field replaces the first: its own old value is watched.
    written.note(3, 2, before, after, at);
    written.note(3, 2, after, {0, 0, 20, 0}, at + 3s);
    EXPECT_EQ(written.findPutBack(3, settingsWith(2, before), at + 4s), std::nullopt);
    written.note(3, 2, after, {0, 0, 20, 0}, at + 3s);
    EXPECT_EQ(written.findPutBack(3, settingsWith(2, after), at + 7s),
              (PutBack{3, 2, EntryField::LastRead}));

    // The watch ends for a field read at any time after it.
    written.note(3, 1, before, after, at);
    EXPECT_EQ(written.findPutBack(4, settingsWith(1, before), at + 10s), std::nullopt);
    EXPECT_TRUE(written.empty());
}

TEST(WrittenChanges, TheNoticeNamesTheUserAndTheConferenceByTheBoardsNumber) {
    EXPECT_EQ(putBackNotice({3, 23, EntryField::LastRead}),
              "User 3, conference 22: your change was put back by another program");
    EXPECT_EQ(putBackNotice({1, 1, EntryField::Queued}),
              "User 1, conference 0: your change was put back by another program");
}

}  // namespace
}  // namespace veldor
