#include "commands/conference_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "commands/dialog_values.h"
#include "testing/case_name.h"
#include "testing/program_harness.h"
#include "testing/screen_text.h"
#include "text/values.h"

namespace veldor {
namespace {

using testing::BoardPlan;
using testing::colour;
using testing::fieldIs;
using testing::Keys;
using testing::ProgramHarness;
using testing::rowIs;

constexpr std::int64_t kConferences = 3;
constexpr std::int64_t kFileAreas = 2;

// User 2's entries before every case: odd values in every field, so that any field the dialog
// should carry over and does not shows in the bytes.
const ConferenceEntry kMainBefore{7, 3, -1, 0x1234};      // index 1, public, high 100
const ConferenceEntry kLoungeBefore{0, 1, 12345678, -1};  // index 2, private, high 16777217
const ConferenceEntry kTradingBefore{1, 1, 20, 9};        // index 3, public, high 50

BoardPlan conferenceBoard() {
    BoardPlan board;
    board.users = testing::sampleUsers(3);
    board.conferences = {
        {.name = "Main Board", .highMessage = 100},
        {.name = "Sysop Lounge", .isPrivate = 1, .highMessage = 16777217},
        {.name = "Trading Post", .highMessage = 50},
    };
    board.fileAreaCount = kFileAreas;
    board.settings = {
        testing::settingsWith(kConferences, kFileAreas, {{1, {1, 0, 5, 0}}}, {1, 2}),
        testing::settingsWith(kConferences, kFileAreas,
                              {{1, kMainBefore}, {2, kLoungeBefore}, {3, kTradingBefore}},
                              {-32768, 5}),
    };
    return board;
}

// A harness on user 2's account screen, first page drawn.
struct UserTwo : ProgramHarness {
    UserTwo() : ProgramHarness(conferenceBoard()) {
        startUp();
        session.currentUser = 2;
        showAccount();
    }
};

TEST(ConferenceDialog, PrintsEveryLineInItsColoursAndWritesTheEntry) {
    UserTwo harness;
    const auto before = harness.settingsBytes();
    harness.type(Keys().lines({"1", "y", "16777217", "yes"}));
    EXPECT_EQ(harness.runCommand(conferenceCommand), ReEntry::Redraw);

    // Twelve line ends on row 24 pushed the screen up: the dialog stands on rows 13 to 23 and
    // the closing line end of the last answer left row 24 empty under the cursor.
    const Screen& screen = harness.console.screen();
    const std::vector<std::string> dialog = {
        " Conference Number ([ENTER] to abort)? 1",
        "",
        " Conference: Sysop Lounge",
        " Queue This Conference (Y/n)? y",
        "",
        " Highest Message:  16777217",
        "    Your Highest:  12345678",
        " New Last Message Read Pointer: 16777217",
        "",
        " This is a private conference",
        " Do you want to grant access (y/N)? yes",
        "",
    };
    for (std::size_t i = 0; i < dialog.size(); ++i) {
        EXPECT_TRUE(rowIs(screen, 13 + static_cast<int>(i), dialog[i]));
    }
    struct Field {
        int row, column;
        std::string text;
        int foreground;
    };
    const std::vector<Field> fields = {
        {13, 1, " Conference Number ([ENTER] to abort)? 1", 15},
        {15, 1, " Conference: ", 10},
        {15, 14, "Sysop Lounge", 14},
        {16, 1, " Queue This Conference (Y/n)? y", 15},
        {18, 1, " Highest Message: ", 10},
        {18, 19, " 16777217 ", 14},
        {19, 1, "    Your Highest: ", 10},
        {19, 19, " 12345678 ", 14},
        {20, 1, " New Last Message Read Pointer: 16777217", 15},
        {22, 1, " This is a private conference", 10},
        {23, 1, " Do you want to grant access (y/N)? yes", 15},
    };
    for (const Field& field : fields) {
        EXPECT_TRUE(
            fieldIs(screen, field.row, field.column, field.text, colour(field.foreground, 0)));
    }
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 1);

    // Only the ten bytes of user 2's entry 2 differ.
    const ConferenceEntry written{1, 1, 16777217, -1};
    EXPECT_EQ(harness.settingsBytes(),
              testing::withEntry(before, harness.board.layout(), 2, 2, written));
    EXPECT_EQ(harness.session.settings.entry(2), written);
}

struct DialogCase {
    const char* label;
    std::vector<std::string> lines;
    std::int64_t index;     // the conference the dialog works on; 0 when refused at the number
    ConferenceEntry entry;  // that entry in memory afterwards
    bool written;           // USERS.SUP holds the record from memory afterwards
};

std::ostream& operator<<(std::ostream& out, const DialogCase& c) {
    return out << c.label;
}

class ConferenceAnswers : public ::testing::TestWithParam<DialogCase> {};

TEST_P(ConferenceAnswers, ChangeMemoryAndTheFileAsTheAnswersSay) {
    const DialogCase& c = GetParam();
    UserTwo harness;
    const auto before = harness.settingsBytes();
    const UserSettings settingsBefore = harness.session.settings;
    harness.type(Keys().lines(c.lines));
    EXPECT_EQ(harness.runCommand(conferenceCommand), ReEntry::Redraw);

    UserSettings expected = settingsBefore;
    if (c.index != 0) expected.entry(c.index) = c.entry;
    EXPECT_EQ(harness.session.settings, expected);
    EXPECT_EQ(harness.settingsBytes(),
              c.written ? testing::withEntry(before, harness.board.layout(), 2, c.index, c.entry)
                        : before);
    EXPECT_TRUE(harness.onlyHostFilesOpen());
}

constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();

INSTANTIATE_TEST_SUITE_P(
    ConferenceNumbers, ConferenceAnswers,
    ::testing::Values(
        DialogCase{"empty", {""}, 0, {}, false},
        DialogCase{"number of conferences", {"3"}, 0, {}, false},
        DialogCase{"minus one", {"-1"}, 0, {}, false},
        DialogCase{"minus half rounds to index 0", {"-0.5"}, 0, {}, false},
        DialogCase{"beyond every integer", {"1E300"}, 0, {}, false},
        DialogCase{"below every integer", {"-1E300"}, 0, {}, false},
        DialogCase{"word selects conference 0", {"abc", "", ""}, 1, {1, 3, -1, 0x1234}, true},
        DialogCase{"last conference", {"2", "n", "0"}, 3, {0, 1, 0, 9}, true},
        DialogCase{
            "half rounds the index to even", {"0.5", "Y", "", ""}, 2, {1, 0, 12345678, -1}, true},
        DialogCase{
            "one and a half gives index 2", {"1.5", "", "", ""}, 2, {1, 0, 12345678, -1}, true}),
    testing::NamedBy<&DialogCase::label>());

INSTANTIATE_TEST_SUITE_P(
    QueueAnswers, ConferenceAnswers,
    ::testing::Values(DialogCase{"empty queues", {"0", "", ""}, 1, {1, 3, -1, 0x1234}, true},
                      DialogCase{"Y", {"0", "Y", ""}, 1, {1, 3, -1, 0x1234}, true},
                      DialogCase{"y", {"0", "y", ""}, 1, {1, 3, -1, 0x1234}, true},
                      DialogCase{"yes queues", {"0", "yes", ""}, 1, {1, 3, -1, 0x1234}, true},
                      DialogCase{"YeS queues", {"0", "YeS", ""}, 1, {1, 3, -1, 0x1234}, true},
                      DialogCase{"N", {"0", "N", ""}, 1, {0, 3, -1, 0x1234}, true},
                      DialogCase{"no", {"0", "no", ""}, 1, {0, 3, -1, 0x1234}, true},
                      DialogCase{"x", {"0", "x", ""}, 1, {0, 3, -1, 0x1234}, true},
                      DialogCase{"blank before y", {"0", " y", ""}, 1, {0, 3, -1, 0x1234}, true},
                      DialogCase{"blank after y", {"0", "y ", ""}, 1, {0, 3, -1, 0x1234}, true}),
    testing::NamedBy<&DialogCase::label>());

INSTANTIATE_TEST_SUITE_P(
    PointerEntries, ConferenceAnswers,
    ::testing::Values(
        DialogCase{"empty keeps", {"0", "n", ""}, 1, {0, 3, -1, 0x1234}, true},
        DialogCase{"equal to the highest", {"0", "n", "100"}, 1, {0, 3, 100, 0x1234}, true},
        DialogCase{"above the highest keeps the queue answer in memory",
                   {"0", "n", "101"},
                   1,
                   {0, 3, -1, 0x1234},
                   false},
        DialogCase{
            "a fraction above the highest", {"0", "n", "100.4"}, 1, {0, 3, -1, 0x1234}, false},
        DialogCase{"negative", {"0", "n", "-5"}, 1, {0, 3, -5, 0x1234}, true},
        DialogCase{"12.5 rounds to even", {"0", "n", "12.5"}, 1, {0, 3, 12, 0x1234}, true},
        DialogCase{"13.5 rounds to even", {"0", "n", "13.5"}, 1, {0, 3, 14, 0x1234}, true},
        DialogCase{"word is 0", {"0", "n", "abc"}, 1, {0, 3, 0, 0x1234}, true},
        DialogCase{"lowest 32-bit", {"0", "n", "-2147483648"}, 1, {0, 3, kLowest, 0x1234}, true},
        DialogCase{"half below the lowest rounds into the range",
                   {"0", "n", "-2147483648.5"},
                   1,
                   {0, 3, kLowest, 0x1234},
                   true},
        DialogCase{"below the 32-bit range is refused",
                   {"0", "n", "-2147483649"},
                   1,
                   {0, 3, -1, 0x1234},
                   false},
        DialogCase{"far below is refused", {"0", "n", "-1E300"}, 1, {0, 3, -1, 0x1234}, false}),
    testing::NamedBy<&DialogCase::label>());

// Conference number 1 is the private Sysop Lounge; access was 1 before every case.
INSTANTIATE_TEST_SUITE_P(
    AccessAnswers, ConferenceAnswers,
    ::testing::Values(
        DialogCase{"empty withholds", {"1", "", "", ""}, 2, {1, 0, 12345678, -1}, true},
        DialogCase{"N", {"1", "", "", "N"}, 2, {1, 0, 12345678, -1}, true},
        DialogCase{"n", {"1", "", "", "n"}, 2, {1, 0, 12345678, -1}, true},
        DialogCase{"no withholds", {"1", "", "", "no"}, 2, {1, 0, 12345678, -1}, true},
        DialogCase{"x withholds", {"1", "", "", "x"}, 2, {1, 0, 12345678, -1}, true},
        DialogCase{"blank before y withholds", {"1", "", "", " y"}, 2, {1, 0, 12345678, -1}, true},
        DialogCase{"Y", {"1", "", "", "Y"}, 2, {1, 1, 12345678, -1}, true},
        DialogCase{"y", {"1", "", "", "y"}, 2, {1, 1, 12345678, -1}, true},
        DialogCase{"yes", {"1", "", "", "yes"}, 2, {1, 1, 12345678, -1}, true},
        DialogCase{"YES", {"1", "", "", "YES"}, 2, {1, 1, 12345678, -1}, true},
        DialogCase{"a public conference keeps its access", {"2", "", "7"}, 3, {1, 1, 7, 9}, true}),
    testing::NamedBy<&DialogCase::label>());

// The row of the dialog that starts with `text`, or 0.
int dialogRowStarting(const Screen& screen, const std::string& text) {
    for (int row = 1; row <= kScreenRows; ++row) {
        if (testing::cellText(screen, row, 1, kScreenColumns).starts_with(text)) return row;
    }
    return 0;
}

// Any nonzero private flag makes a conference private, as the screen's Private column shows it;
// the name on the " Conference: " line is the whole of it, past the 25 characters the screen's
// description column shows.
TEST(ConferenceDialog, AnyNonzeroPrivateFlagAsksForAccessAndTheWholeNameIsShown) {
    // 41 bytes, the longest name a conference record holds.
    const std::string name = "The Long Distance Sysops' Trading Lounge!";
    ASSERT_EQ(name.size(), 41u);
    const struct {
        std::int16_t isPrivate;
        bool asked;
    } cases[] = {{1, true}, {2, true}, {-1, true}, {256, true}, {-32768, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "private flag " << c.isPrivate);
        BoardPlan board;
        board.users = testing::sampleUsers(1);
        board.conferences = {{.name = name, .isPrivate = c.isPrivate, .highMessage = 100}};
        board.fileAreaCount = 1;
        board.settings = {testing::settingsWith(1, 1, {{1, {0, 0, 7, 3}}}, {5})};
        ProgramHarness harness(board);
        harness.startUp();
        harness.showAccount();
        const auto before = harness.settingsBytes();
        // Queued, the pointer kept, and access granted where the question is asked.
        std::vector<std::string> lines = {"0", "", ""};
        if (c.asked) lines.push_back("y");
        harness.type(Keys().lines(lines));
        EXPECT_EQ(harness.runCommand(conferenceCommand), ReEntry::Redraw);

        const Screen& screen = harness.console.screen();
        const int row = dialogRowStarting(screen, " Conference: ");
        ASSERT_NE(row, 0);
        EXPECT_TRUE(rowIs(screen, row, " Conference: " + name));
        EXPECT_TRUE(fieldIs(screen, row, 14, name, colour(14, 0)));
        EXPECT_EQ(dialogRowStarting(screen, " This is a private conference") != 0, c.asked);
        const ConferenceEntry written{1, static_cast<std::int16_t>(c.asked ? 1 : 0), 7, 3};
        EXPECT_EQ(harness.session.settings.entry(1), written);
        EXPECT_EQ(harness.settingsBytes(),
                  testing::withEntry(before, harness.board.layout(), 1, 1, written));
    }
}

TEST(ConferenceDialog, ShowsAndTestsTheTableLoadedAtStartUp) {
    UserTwo harness;
    // The board raises the highest message of conference 0 from 100 to 500 while the tool runs.
    BoardPlan raised = conferenceBoard();
    raised.conferences[0].highMessage = 500;
    std::vector<std::uint8_t> mconf;
    for (const auto& conference : raised.conferences) {
        const auto record = testing::encodeConferenceRecord(conference);
        mconf.insert(mconf.end(), record.begin(), record.end());
    }
    testing::writeWholeFile(harness.board.dataFile("MCONF.DAT"), mconf);
    const auto before = harness.settingsBytes();

    harness.type(Keys().lines({"0", "", "300"}));
    harness.runCommand(conferenceCommand);
    // Line 6 of the dialog stands five rows above the pointer line, which is on row 23.
    EXPECT_TRUE(rowIs(harness.console.screen(), 21, " Highest Message:  100"));
    EXPECT_EQ(harness.settingsBytes(), before);
}

TEST(ConferenceDialog, WithoutConferencesEveryNumberIsRefused) {
    BoardPlan board;
    board.users = testing::sampleUsers(1);
    board.fileAreaCount = 1;
    board.settings = {testing::settingsWith(0, 1, {}, {77})};
    for (const char* number : {"0", "-1", "1", ""}) {
        ProgramHarness harness(board);
        harness.startUp();
        harness.showAccount();
        const auto before = harness.settingsBytes();
        harness.type(Keys().line(number));
        EXPECT_EQ(harness.runCommand(conferenceCommand), ReEntry::Redraw) << number;
        EXPECT_EQ(harness.settingsBytes(), before) << number;
        // No conference row on the page: the prompt shows in 10 on 0.
        EXPECT_TRUE(fieldIs(harness.console.screen(), 23, 1,
                            " Conference Number ([ENTER] to abort)? ", colour(10, 0)))
            << number;
    }
}

// The queue answer is set in memory before the pointer question; an abandon there leaves it in
// memory only, until a completed dialog writes it or a reload discards it.
struct HeldChangeCase {
    const char* label;
    Keys followUp;                // after the abandoned dialog
    std::int16_t queuedInMemory;  // entry 1 in memory at the end
    std::int16_t queuedInFile;    // entry 1 in USERS.SUP at the end
};

std::ostream& operator<<(std::ostream& out, const HeldChangeCase& c) {
    return out << c.label;
}

class HeldQueueChange : public ::testing::TestWithParam<HeldChangeCase> {};

TEST_P(HeldQueueChange, LastsUntilWrittenOrReloaded) {
    const HeldChangeCase& c = GetParam();
    ProgramHarness harness(conferenceBoard());
    harness.startUp();
    harness.type(Keys().down());                             // to user 2
    harness.type(Keys().key("c").lines({"0", "n", "101"}));  // queue answer taken, pointer refused
    harness.type(c.followUp);
    const ProgramEnd end = harness.resume();
    EXPECT_EQ(end.kind, ProgramEnd::Kind::Normal);
    EXPECT_EQ(harness.session.currentUser, 2);
    EXPECT_EQ(harness.session.settings.entry(1).queued, c.queuedInMemory);
    EXPECT_EQ(harness.board.settingsOf(2).entry(1).queued, c.queuedInFile);
}

INSTANTIATE_TEST_SUITE_P(
    ConferenceDialog, HeldQueueChange,
    ::testing::Values(
        HeldChangeCase{"redraw shows it, file keeps the old value", {}, 0, 7},
        HeldChangeCase{"the next completed dialog writes it",
                       Keys().key("C").lines({"2", "", ""}),  // conference 2: queued, pointer kept
                       0, 0},
        HeldChangeCase{"next and previous user discard it", Keys().down().up(), 7, 7},
        HeldChangeCase{"going to the same user discards it", Keys().key("g").line("2"), 7, 7},
        HeldChangeCase{"searching the same user discards it", Keys().key("s").line("bob jones"), 7,
                       7},
        HeldChangeCase{"a refused goto keeps it", Keys().key("g").line("9"), 0, 7}),
    testing::NamedBy<&HeldChangeCase::label>());

TEST(ConferenceDialog, CompletedDialogWritesEveryEntryFromMemory) {
    UserTwo harness;
    const auto before = harness.settingsBytes();
    // First dialog abandoned at the pointer: entry 1 unqueued in memory only.
    harness.type(Keys().lines({"0", "n", "101"}));
    harness.runCommand(conferenceCommand);
    EXPECT_EQ(harness.settingsBytes(), before);
    // Second dialog on conference 2 completes and writes entry 1 with it.
    harness.type(Keys().lines({"2", "", "-5"}));
    harness.runCommand(conferenceCommand);
    auto expected = testing::withEntry(before, harness.board.layout(), 2, 1, {0, 3, -1, 0x1234});
    expected = testing::withEntry(expected, harness.board.layout(), 2, 3, {1, 1, -5, 9});
    EXPECT_EQ(harness.settingsBytes(), expected);
}

TEST(ConferenceDialog, WritingAUserWithoutARecordExtendsTheFileWithZeros) {
    ProgramHarness harness(conferenceBoard());
    harness.startUp();
    harness.session.currentUser = 3;  // USERS.SUP holds records of users 1 and 2 only
    harness.showAccount();
    const auto before = harness.settingsBytes();
    harness.type(Keys().lines({"2", "y", "42"}));
    harness.runCommand(conferenceCommand);

    const auto& layout = harness.board.layout();
    std::vector<std::uint8_t> expected = before;
    expected.resize(static_cast<std::size_t>(3 * layout.recordLength()), 0);
    expected = testing::withEntry(expected, layout, 3, 3, {1, 0, 42, 0});
    EXPECT_EQ(harness.settingsBytes(), expected);
}

// The dialogs' rounding: the nearest whole number to the exact sum, a tie to the even one.
TEST(DialogRounding, RoundsTheExactSumTiesToEven) {
    struct Case {
        double value;
        std::int64_t whole;
        double expected;
    };
    const double belowHalf = std::nextafter(0.5, 0.0);  // 0.49999999999999994
    const Case cases[] = {
        {2.5, 1, 4},  // 3.5 goes up to the even 4
        {1.5, 1, 2},  // 2.5 goes down to the even 2, not round(1.5) + 1
        {0.5, 0, 0},
        {-0.5, 1, 0},
        {-2.5, 0, -2},
        {-97.5, 0, -98},
        {-2.5, 100, 98},  // 100 - 2.5
        {-1, 2000000000, 1999999999},
        {belowHalf, 1, 1},  // 1.4999999999999999 exactly, although 1 + it rounds to 1.5
        {-belowHalf, 0, 0},
        {-2147483648.5, 0, -2147483648.0},
        {0x1p52 - 0.5, 0, 0x1p52},
        {1e300, 1, 1e300},
        {-1e300, 0, -1e300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearestWholeOfSum(c.value, c.whole), c.expected) << c.value << " + " << c.whole;
    }
}

TEST(DialogAnswers, YesIsYOrYesInAnyCase) {
    for (const char* yes : {"Y", "y", "YES", "yes", "yEs"}) EXPECT_TRUE(answersYes(yes)) << yes;
    for (const char* other : {"", "N", "no", "ye", "yess", " y", "y ", "oui"}) {
        EXPECT_FALSE(answersYes(other)) << other;
    }
}

}  // namespace
}  // namespace veldor
