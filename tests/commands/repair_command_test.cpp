/*
 * Runs the repair command against a board built in a test harness and compares the whole settings
 * file, byte for byte, with an expected image. That image comes from the bytes read before the
 * command ran, with one user's record rebuilt, so a stray write to a neighbouring record fails the
 * test too. Answers are typed ahead, then the command is called directly or reached through the
 * command loop. Other cases cover the answers that confirm, a file changed behind the program, a
 * user without a record and a board without conferences.
 */
#include "commands/repair_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/program_harness.h"
#include "testing/screen_text.h"

namespace veldor {
namespace {

using testing::BoardPlan;
using testing::colour;
using testing::fieldIs;
using testing::Keys;
using testing::ProgramHarness;
using testing::rowIs;

// Pages hold 13 conferences, so 20 of them give a second page to stand on.
constexpr std::int64_t kConferences = 20;
constexpr std::int64_t kFileAreas = 3;

// Users 1 to 3 with settings in every field; user 4 has no record in USERS.SUP.
BoardPlan repairBoard() {
    BoardPlan board;
    board.users = testing::numberedUsers(4);
    for (int c = 1; c <= kConferences; ++c) {
        board.conferences.push_back({.name = "Conference " + std::to_string(c),
                                     .isPrivate = static_cast<std::int16_t>(c % 2),
                                     .highMessage = 1000});
    }
    board.fileAreaCount = kFileAreas;
    // Settings go in by user order, so the middle file-area word equals the user number and a
    // record taken from the wrong user shows. The outer words are the limits of a 16-bit signed
    // value, which would expose any change of sign or range on the way through.
    for (std::int16_t user = 1; user <= 3; ++user) {
        std::vector<std::pair<std::int64_t, ConferenceEntry>> entries;
        for (std::int64_t c = 1; c <= kConferences; ++c) {
            // No field is zero for any user or conference, so each one that the repair fails to
            // clear is visible. The third field runs from 16777218 to 16777220, too large for 16
            // bits.
            entries.push_back({c, {1, -1, 16777217 + user, static_cast<std::int16_t>(-c)}});
        }
        board.settings.push_back(
            testing::settingsWith(kConferences, kFileAreas, entries, {-32768, user, 32767}));
    }
    return board;
}

// The whole file with user u's record replaced by zero entries and the given file-area words.
std::vector<std::uint8_t> repairedFile(std::vector<std::uint8_t> file, const SettingsLayout& layout,
                                       std::int64_t user, const std::vector<std::int16_t>& words) {
    // The empty entry list stands for all-zero entries, so only the file-area words carry values
    // into the expected record.
    const auto record = encodeSettings(
        testing::settingsWith(layout.conferenceCount, layout.fileAreaCount, {}, words));
    const auto at = static_cast<std::size_t>(layout.recordOffset(user));
    // Needed for a user whose record lies past the end of the file: with three records stored,
    // user 4's record makes the image one record longer. Without it the copy would run past the
    // vector.
    if (file.size() < at + record.size()) file.resize(at + record.size(), 0);
    std::copy(record.begin(), record.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

TEST(RepairCommand, WarnsAsksAndResetsEveryConferenceKeepingTheFileAreaWords) {
    ProgramHarness harness(repairBoard());
    harness.startUp();
    // User 2's record lies between two others, so the comparison of the whole file covers a
    // neighbour on either side.
    harness.session.currentUser = 2;
    harness.showAccount();
    const auto before = harness.settingsBytes();
    harness.type(Keys().line("y"));
    EXPECT_EQ(harness.runCommand(repairCommand), ReEntry::ReloadAndRedraw);

    const Screen& screen = harness.console.screen();
    const std::string warning =
        " This command turns all queues off and sets last message read pointers to zero!";
    EXPECT_TRUE(rowIs(screen, 22, warning));
    EXPECT_TRUE(fieldIs(screen, 22, 1, warning, colour(15, 0)));
    EXPECT_TRUE(rowIs(screen, 23, " Do you want to repair this account (y/N)? y"));
    EXPECT_TRUE(
        fieldIs(screen, 23, 1, " Do you want to repair this account (y/N)? y", colour(15, 0)));
    EXPECT_TRUE(rowIs(screen, 24, ""));

    EXPECT_EQ(harness.settingsBytes(),
              repairedFile(before, harness.board.layout(), 2, {-32768, 2, 32767}));
    EXPECT_TRUE(harness.onlyHostFilesOpen());
}

TEST(RepairCommand, OnlyAnAnswerThatReadsYesRepairs) {
    struct Case {
        const char* answer;
        bool repairs;
    };
    // The whole answer must be y or yes in any letter case. A leading blank, the unfinished "ye"
    // or further words after "yes" count as a no, and so does plain Enter, in line with the
    // capital N in the prompt.
    const Case cases[] = {{"Y", true},   {"y", true},  {"yes", true}, {"YES", true},
                          {"yEs", true}, {"", false},  {"N", false},  {"n", false},
                          {"no", false}, {"x", false}, {" y", false}, {"yes please", false},
                          {"ye", false}};
    for (const Case& c : cases) {
        // Each answer needs its own board, because a repair changes the file the next case would
        // start from.
        ProgramHarness harness(repairBoard());
        harness.startUp();
        harness.showAccount();
        const auto before = harness.settingsBytes();
        harness.type(Keys().line(c.answer));
        const ReEntry reEntry = harness.runCommand(repairCommand);
        // A refusal needs only a redraw; a repair also needs a reload, because the settings in
        // memory no longer match the file.
        EXPECT_EQ(reEntry, c.repairs ? ReEntry::ReloadAndRedraw : ReEntry::Redraw) << c.answer;
        EXPECT_EQ(harness.settingsBytes(),
                  c.repairs ? repairedFile(before, harness.board.layout(), 1, {-32768, 1, 32767})
                            : before)
            << c.answer;
    }
}

TEST(RepairCommand, KeepsThePageAndShowsZerosThroughTheLoop) {
    ProgramHarness harness(repairBoard());
    harness.startUp();
    harness.type(Keys().right());  // second page: conferences 14 to 20
    harness.type(Keys().key("r").line("Y"));
    harness.type(Keys().key("R").line("y"));  // twice in a row gives the same file as once
    const auto before = harness.settingsBytes();
    EXPECT_EQ(harness.resume().kind, ProgramEnd::Kind::Normal);

    // Still 14, the first conference of the second page: the reload after a repair does not go
    // back to the first page.
    EXPECT_EQ(harness.session.page.first, 14);
    EXPECT_EQ(harness.session.settings,
              testing::settingsWith(kConferences, kFileAreas, {}, {-32768, 1, 32767}));
    EXPECT_EQ(harness.settingsBytes(),
              repairedFile(before, harness.board.layout(), 1, {-32768, 1, 32767}));
}

// The repair works on the record as the file holds it when the operator confirms: a change
// held only on the screen is lost, and a file-area word another program wrote since the screen
// was drawn is kept as that program wrote it.
TEST(RepairCommand, LosesPendingChangesAndKeepsTheFileAreaWordsAsTheFileHoldsThem) {
    ProgramHarness harness(repairBoard());
    harness.startUp();
    harness.session.currentUser = 3;
    harness.showAccount();
    // Copied before the change below, because the pending change is recorded with both the new
    // entry and the one that was shown.
    const ConferenceEntry shown = harness.session.settings.entry(5);
    harness.session.settings.entry(5).queued = 0;
    harness.session.pending.set(5, EntryField::Queued, harness.session.settings.entry(5), shown);
    const auto& layout = harness.board.layout();
    auto changed = harness.settingsBytes();
    // In a record the conference entries come first, then the file-area words of two bytes each.
    // Skipping 20 entries reaches the word of area 1, and 2 bytes more reach area 2.
    const auto word = static_cast<std::size_t>(layout.recordOffset(3) +
                                               kConferences * kConferenceEntryLength + 2);
    // The low byte comes first: 0x04D2 is 4 * 256 + 210 = 1234.
    changed[word] = 0xD2;  // file area 2 becomes 1234
    changed[word + 1] = 0x04;
    harness.writeSettingsBytes(changed);
    harness.type(Keys().line("yes"));
    EXPECT_EQ(harness.runCommand(repairCommand), ReEntry::ReloadAndRedraw);
    // The session loaded 3 for area 2 before the file changed, so writing back the copy in memory
    // would leave 3 here instead of 1234.
    EXPECT_EQ(harness.settingsBytes(), repairedFile(changed, layout, 3, {-32768, 1234, 32767}));
}

TEST(RepairCommand, CreatesTheRecordOfAUserWithoutOne) {
    ProgramHarness harness(repairBoard());
    harness.startUp();
    harness.session.currentUser = 4;
    harness.showAccount();
    const auto before = harness.settingsBytes();
    harness.type(Keys().line("y"));
    harness.runCommand(repairCommand);
    const auto after = harness.settingsBytes();
    // The file held three records, so it must have grown by exactly one.
    EXPECT_EQ(after.size(), static_cast<std::size_t>(4 * harness.board.layout().recordLength()));
    // A user without a record has no file-area words to keep, so the new record is zero
    // throughout, and the first three records stay as they were.
    EXPECT_EQ(after, repairedFile(before, harness.board.layout(), 4, {0, 0, 0}));
}

TEST(RepairCommand, WithoutConferencesWritesTheFileAreaWordsBack) {
    BoardPlan board;
    board.users = testing::numberedUsers(2);
    board.fileAreaCount = 2;
    board.settings = {testing::settingsWith(0, 2, {}, {-1, 7}),
                      testing::settingsWith(0, 2, {}, {-32768, 32767})};
    ProgramHarness harness(board);
    harness.startUp();
    harness.session.currentUser = 2;
    harness.showAccount();
    const auto before = harness.settingsBytes();
    harness.type(Keys().line("Y"));
    harness.runCommand(repairCommand);
    // Without conferences a record is nothing but its file-area words, so a repair that keeps them
    // leaves the file byte for byte the same.
    EXPECT_EQ(harness.settingsBytes(), before);
    // No conference row: the dialog shows in the 10 on 0 the redraw left.
    EXPECT_TRUE(fieldIs(harness.console.screen(), 23, 1, " Do you want", colour(10, 0)));
}

}  // namespace
}  // namespace veldor
