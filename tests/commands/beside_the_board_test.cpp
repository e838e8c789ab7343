// The screen's commands beside a board that writes USERS.SUP while the operator works: what the
// other program wrote to the current user's record stays as it wrote it, the operator's
// answers go over it, and the screen shows the record as the file holds it, also when it
// changes while a key is awaited.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/conference_command.h"
#include "commands/network_command.h"
#include "commands/repair_command.h"
#include "testing/lock_holder.h"
#include "testing/program_harness.h"
#include "testing/screen_text.h"

namespace veldor {
namespace {

using testing::BoardPlan;
using testing::fieldIs;
using testing::Keys;
using testing::ProgramHarness;
using testing::WrittenPiece;

constexpr std::int64_t kConferences = 4;
constexpr std::int64_t kFileAreas = 2;
const Attribute kWhite = testing::colour(15, 0);
const Attribute kDim = testing::colour(3, 0);

// User 2 with odd values in every field; conference 2 (index 3) is private.
BoardPlan busyBoard() {
    BoardPlan board;
    board.users = testing::numberedUsers(3);
    board.conferences = {
        {.name = "Main Board", .highMessage = 100},
        {.name = "Echo A", .highMessage = 200},
        {.name = "Sysop Lounge", .isPrivate = 1, .highMessage = 300},
        {.name = "Echo B", .highMessage = 400},
    };
    board.fileAreaCount = kFileAreas;
    const UserSettings user = testing::settingsWith(
        kConferences, kFileAreas,
        {{1, {1, 0, 10, 11}}, {2, {0, 1, 20, 22}}, {3, {1, 1, 30, 33}}, {4, {0, 0, 40, 44}}},
        {-7, 9});
    board.settings = {user, user, user};
    return board;
}

struct OnUserTwo : ProgramHarness {
    OnUserTwo() : ProgramHarness(busyBoard()) {
        startUp();
        session.currentUser = 2;
        showAccount();
    }
    const SettingsLayout& layout() const { return board.layout(); }
    std::string settingsPath() const { return board.dataFile("USERS.SUP"); }

    // The board writes user 2's entry of conference `c` and file-area word `f`, under its own
    // lock on the record.
    void boardWrites(std::int64_t c, const ConferenceEntry& entry, std::int64_t f,
                     std::int16_t word) const {
        const std::int64_t at = layout().recordOffset(2);
        const auto bytes = encodeEntry(entry);
        const auto low = static_cast<std::uint8_t>(static_cast<std::uint16_t>(word) & 0xFF);
        const auto high = static_cast<std::uint8_t>(static_cast<std::uint16_t>(word) >> 8);
        ASSERT_TRUE(testing::writeAsAnotherProgram(
            settingsPath(), at, layout().recordLength(),
            {{at + (c - 1) * kConferenceEntryLength, {bytes.begin(), bytes.end()}},
             {at + kConferences * kConferenceEntryLength + (f - 1) * kFileAreaEntryLength,
              {low, high}}}));
    }
    ConferenceEntry entryInFile(std::int64_t c) const { return board.settingsOf(2).entry(c); }
    std::int16_t wordInFile(std::int64_t f) const {
        return board.settingsOf(2).fileAreaWords[f - 1];
    }
};

// The dialog on conference index j is open (the queue answer given) when the board writes
// entry k and a file-area word; afterwards both of the board's changes are in the file, and
// entry j holds the operator's answers over the fields the dialog did not set.
TEST(BesideTheBoard, ConferenceKeepsWhatTheBoardWroteDuringTheDialog) {
    struct Case {
        const char* name;
        std::vector<std::string> linesAfter;  // after the queue answer
        std::int64_t board;                   // the conference index the board writes
        ConferenceEntry boardEntry;
        ConferenceEntry expected;  // of conference index 3 afterwards
    };
    const Case cases[] = {
        {"another entry, pointer and access answered",
         {"25", "y"},
         4,
         {1, 1, 399, -5},
         {0, 1, 25, 33}},
        // The board moves the pointer of the very conference being edited; the operator leaves
        // the pointer as it is, so the board's pointer and its fourth word stay.
        {"the same entry, pointer kept", {"", "n"}, 3, {1, 1, 299, -5}, {0, 0, 299, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnUserTwo harness;
        harness.type(Keys().lines({"2", "n"}));
        harness.backend.pushAction([&] { harness.boardWrites(c.board, c.boardEntry, 2, 1234); });
        harness.type(Keys().lines(c.linesAfter));
        EXPECT_EQ(harness.runCommand(conferenceCommand), ReEntry::Redraw);
        if (c.board != 3) {
            EXPECT_EQ(harness.entryInFile(c.board), c.boardEntry);
        }
        EXPECT_EQ(harness.entryInFile(3), c.expected);
        EXPECT_EQ(harness.wordInFile(2), 1234);
        EXPECT_EQ(harness.wordInFile(1), -7);
        EXPECT_EQ(harness.entryInFile(1), (ConferenceEntry{1, 0, 10, 11}));
        EXPECT_TRUE(harness.session.pending.empty()) << "written, so no longer pending";
    }
}

TEST(BesideTheBoard, RepairZeroesEveryEntryAndKeepsTheFileAreaWordTheBoardWrote) {
    OnUserTwo harness;
    harness.backend.pushAction([&] { harness.boardWrites(4, {1, 1, 401, 4}, 1, -300); });
    harness.type(Keys().line("y"));
    EXPECT_EQ(harness.runCommand(repairCommand), ReEntry::ReloadAndRedraw);
    for (std::int64_t c = 1; c <= kConferences; ++c) {
        EXPECT_EQ(harness.entryInFile(c), ConferenceEntry{}) << c;
    }
    EXPECT_EQ(harness.wordInFile(1), -300);
    EXPECT_EQ(harness.wordInFile(2), 9);
}

// An abandoned dialog leaves its queue answer pending; the board then changes another entry;
// a completed dialog on a third writes all three: the held answer, the board's entry, its own.
TEST(BesideTheBoard, AHeldQueueAnswerGoesWithTheNextCompletedDialogOverTheBoardsChange) {
    OnUserTwo harness;
    // The pointer above the highest message: abandoned.
    harness.type(Keys().key("c").lines({"0", "n", "101"}));
    harness.backend.pushAction([&] { harness.boardWrites(2, {1, 0, 199, 2}, 1, 5); });
    harness.type(Keys().key("c").lines({"3", "y", "350"}));
    EXPECT_EQ(harness.resume(ReEntry::Redraw).kind, ProgramEnd::Kind::Normal);
    EXPECT_EQ(harness.entryInFile(1), (ConferenceEntry{0, 0, 10, 11}));
    EXPECT_EQ(harness.entryInFile(2), (ConferenceEntry{1, 0, 199, 2}));
    EXPECT_EQ(harness.entryInFile(4), (ConferenceEntry{1, 0, 350, 44}));
    EXPECT_EQ(harness.entryInFile(3), (ConferenceEntry{1, 1, 30, 33}));
    EXPECT_EQ(harness.wordInFile(1), 5);
}

// While the account screen waits for a key, the board moves a pointer of the shown page and
// raises a conference's highest message: the wait ends and the screen is drawn again from the
// files, the held queue answer still laid over them; the next dialog starts from what was read.
TEST(BesideTheBoard, AChangeDuringTheKeyWaitIsDrawnAndTheDialogStartsFromIt) {
    OnUserTwo harness;
    // Abandoned: conference index 2 queued, in memory only.
    harness.type(Keys().key("c").lines({"1", "y", "999"}));
    harness.backend.pushWake([&] {
        harness.boardWrites(2, {0, 1, 150, 22}, 1, -7);
        testing::ConferencePlan raised{.name = "Echo B", .highMessage = 480};
        const HostRecord record = testing::encodeConferenceRecord(raised);
        ASSERT_TRUE(testing::writeAsAnotherProgram(
            harness.board.dataFile("MCONF.DAT"), 3 * kHostRecordLength, kHostRecordLength,
            {{3 * kHostRecordLength, {record.begin(), record.end()}}}));
    });
    Screen afterWake;
    harness.backend.pushAction([&] { afterWake = harness.console.screen(); });
    harness.type(Keys().key("c").lines({"1", ""}));
    bool dialogShowsTheBoardsPointer = false;
    harness.backend.pushAction([&] {
        for (int row = 1; row <= kScreenRows; ++row) {
            if (harness.console.screen().rowText(row).starts_with("    Your Highest:  150 ")) {
                dialogShowsTheBoardsPointer = true;
            }
        }
    });
    harness.type(Keys().line(""));
    EXPECT_EQ(harness.resume(ReEntry::Redraw).kind, ProgramEnd::Kind::Normal);
    EXPECT_EQ(harness.backend.wakes, 1);
    EXPECT_TRUE(fieldIs(afterWake, 8, 70, "150", kWhite));
    EXPECT_TRUE(fieldIs(afterWake, 8, 7, "Yes", kWhite)) << "the held answer over the file";
    EXPECT_TRUE(fieldIs(afterWake, 10, 62, "480", kDim));
    EXPECT_TRUE(dialogShowsTheBoardsPointer);
    // The completed dialog kept the board's pointer: the pointer entry was left empty.
    EXPECT_EQ(harness.entryInFile(2), (ConferenceEntry{1, 1, 150, 22}));
}

// An abandoned dialog leaves conference index 2 unqueued in memory (it was unqueued in the file
// too); while a key is awaited the board queues it. That is the newer change: the screen shows
// it, and the next completed dialog, on another conference, leaves it in the file. Without the
// board's change the held answer is written with that dialog, as it always was.
TEST(BesideTheBoard, AHeldAnswerGivesWayToANewerChangeOfItsField) {
    for (const bool boardWrites : {true, false}) {
        SCOPED_TRACE(boardWrites ? "the board queues the conference" : "no other writer");
        OnUserTwo harness;
        harness.type(
            Keys().key("c").lines({"1", "n", "999"}));  // above the highest message: abandoned
        if (boardWrites) {
            harness.backend.pushWake([&] { harness.boardWrites(2, {1, 1, 20, 22}, 1, -7); });
        }
        Screen beforeNext;
        harness.backend.pushAction([&] { beforeNext = harness.console.screen(); });
        harness.type(Keys().key("c").lines({"3", "y", "350"}));
        EXPECT_EQ(harness.resume(ReEntry::Redraw).kind, ProgramEnd::Kind::Normal);
        EXPECT_EQ(harness.backend.wakes, boardWrites ? 1 : 0);
        EXPECT_TRUE(fieldIs(beforeNext, 8, 7, boardWrites ? "Yes" : "No", kWhite));
        EXPECT_EQ(harness.entryInFile(2),
                  (ConferenceEntry{static_cast<std::int16_t>(boardWrites ? 1 : 0), 1, 20, 22}));
        EXPECT_EQ(harness.entryInFile(4), (ConferenceEntry{1, 0, 350, 44}));
        EXPECT_EQ(harness.entryInFile(1), (ConferenceEntry{1, 0, 10, 11}));
    }
    // Answered yes, the held answer changes the file's value; the twin is then the one above.
    OnUserTwo harness;
    harness.type(Keys().key("c").lines({"1", "y", "999"}));
    harness.type(Keys().key("c").lines({"3", "y", "350"}));
    EXPECT_EQ(harness.resume(ReEntry::Redraw).kind, ProgramEnd::Kind::Normal);
    EXPECT_EQ(harness.entryInFile(2), (ConferenceEntry{1, 1, 20, 22}));
}

// An answer that gave way stays given up: the board changes the field the held answer is for,
// the screen shows that, and then the board puts the field back as it was; the answer, dropped
// at the first change, does not come back with the value it once replaced.
TEST(BesideTheBoard, AHeldAnswerThatGaveWayDoesNotComeBackWhenTheFieldIsPutBack) {
    OnUserTwo harness;
    harness.type(Keys().key("c").lines({"1", "y", "999"}));  // queued held over the file's 0
    harness.backend.pushWake([&] { harness.boardWrites(2, {-1, 1, 20, 22}, 1, -7); });
    harness.backend.pushWake([&] { harness.boardWrites(2, {0, 1, 20, 22}, 1, -7); });
    harness.type(Keys().key("c").lines({"3", "y", "350"}));
    EXPECT_EQ(harness.resume(ReEntry::Redraw).kind, ProgramEnd::Kind::Normal);
    EXPECT_EQ(harness.backend.wakes, 2);
    EXPECT_EQ(harness.entryInFile(2), (ConferenceEntry{0, 1, 20, 22}));
    EXPECT_EQ(harness.entryInFile(4), (ConferenceEntry{1, 0, 350, 44}));
}

// Each answered field goes over the file alone: the board moves the pointer of the conference
// whose queue answer is held; the answer is still written (its field was not changed), and the
// board's pointer stays.
TEST(BesideTheBoard, AHeldAnswerStaysWhenTheBoardChangesAnotherFieldOfItsEntry) {
    OnUserTwo harness;
    harness.type(Keys().key("c").lines({"1", "y", "999"}));
    harness.backend.pushWake([&] { harness.boardWrites(2, {0, 1, 180, 22}, 1, -7); });
    harness.type(Keys().key("c").lines({"3", "y", "350"}));
    EXPECT_EQ(harness.resume(ReEntry::Redraw).kind, ProgramEnd::Kind::Normal);
    EXPECT_EQ(harness.entryInFile(2), (ConferenceEntry{1, 1, 180, 22}));
}

// Each command that writes watches what it wrote: the board writing user 2's entry of
// conference index 1 back as it was before the command is said on the message line at the next
// read of the record, and a field the command did not change (the fourth word) is no put-back.
TEST(BesideTheBoard, WhatEachCommandWroteAndTheBoardPutBackIsSaidAtTheNextRead) {
    struct Case {
        const char* name;
        std::function<ReEntry(Session&)> command;
        Keys keys;
    };
    const Case cases[] = {
        {"C, the pointer", conferenceCommand, Keys().lines({"0", "y", "5"})},
        {"R", repairCommand, Keys().line("y")},
        {"N off", networkCommand, Keys().lines({"1", "f"})},
    };
    const ConferenceEntry before{1, 0, 10, 11};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnUserTwo harness;
        harness.type(c.keys);
        harness.runCommand(c.command);
        ASSERT_NE(harness.entryInFile(1), before);
        loadUserSettings(harness.session);
        EXPECT_EQ(harness.session.messageLine, "") << "read as written";

        ConferenceEntry onlyTheWord = harness.entryInFile(1);
        onlyTheWord.auxWord = 99;
        harness.boardWrites(1, onlyTheWord, 1, -7);
        ASSERT_TRUE(refreshUserSettings(harness.session));
        EXPECT_EQ(harness.session.messageLine, "");

        harness.boardWrites(1, before, 1, -7);
        ASSERT_TRUE(refreshUserSettings(harness.session));
        EXPECT_EQ(harness.session.messageLine,
                  "User 2, conference 0: your change was put back by another program");
        EXPECT_EQ(harness.session.settings.entry(1), before) << "shown as the file holds it";
    }
}

}  // namespace
}  // namespace veldor
