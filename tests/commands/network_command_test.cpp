/*
 * Runs the network command against small boards built in memory, types its answers as scripted
 * keys and checks what reaches the screen and the settings file. The command lists the networks,
 * asks for a number and for on or off, and when turning on also for an offset and a grant answer;
 * it then writes the user's conferences one at a time. Many tests use the board of networkBoard
 * through UserTwo, while those about limits, long lists and block edges build their own. File
 * checks usually compare the whole file or all entries, so that a stray change to a neighbour
 * fails as well.
 */
#include "commands/network_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "testing/case_name.h"
#include "testing/program_harness.h"
#include "testing/screen_text.h"

namespace veldor {
namespace {

using testing::BoardPlan;
using testing::colour;
using testing::ConferencePlan;
using testing::fieldIs;
using testing::Keys;
using testing::ProgramHarness;
using testing::rowIs;

// Two words stand after the conference entries in each settings record of the shared board, so a
// write that runs past the entries shows up in them.
constexpr std::int64_t kFileAreas = 2;

// The network flag and name keep their defaults, which makes the conference one of those switched
// together under the entry "Local".
ConferencePlan local(std::string name, std::int32_t high, std::int16_t isPrivate = 0) {
    return {.name = std::move(name), .isPrivate = isPrivate, .highMessage = high};
}
ConferencePlan networked(std::string name, std::string network, std::int32_t high,
                         std::int16_t isPrivate = 0) {
    // Designated initializers have to follow the order in which the fields are declared, so a
    // field added here must go in its declared place.
    return {.name = std::move(name),
            .networkFlag = 1,
            .isPrivate = isPrivate,
            .networkName = std::move(network),
            .highMessage = high};
}

// Conferences 1 and 4 local, 2 and 5 on NetA, 3 on NetB, 6 on "neta". Every entry of user 2
// starts with odd values, so that a field carried over wrongly shows in the bytes.
BoardPlan networkBoard() {
    // "neta" gets no list entry of its own, since the list treats it as the same name as "NetA".
    // The pass compares letter case, however, so choosing NetA leaves conference 6 as it was.
    BoardPlan board;
    board.users = {{"Ann Smith", "01-02-93"}, {"Bob Jones", "01-02-93"}, {"Cy Young", ""}};
    board.conferences = {
        local("Main Board", 100),
        networked("NetA General", "NetA", 2000000000),
        networked("NetB Chat", "NetB", 300, 1),
        local("Local Files", 40, 1),
        networked("NetA Sysops", "NetA", 100, 1),
        networked("Lower Case Net", "neta", 60),
    };
    board.fileAreaCount = kFileAreas;
    std::vector<std::pair<std::int64_t, ConferenceEntry>> entries;
    for (std::int64_t c = 1; c <= 6; ++c) {
        // The first two words, 7 and 5, are values the command does not write itself, as it writes
        // 0 or 1 there. The other two carry the negated conference index, so that an entry taken
        // from the wrong conference is recognised: conference 5 starts as 7, 5, -5, -5.
        entries.push_back(
            {c, {7, 5, static_cast<std::int32_t>(-c), static_cast<std::int16_t>(-c)}});
    }
    // User 3 gets no record here, which CreatesTheRecordOfAUserWithoutOne depends on. The
    // file-area words of user 2 are the two ends of the 16-bit range, so a changed sign or a lost
    // byte would show.
    board.settings = {testing::settingsWith(6, kFileAreas, {}, {1, 1}),
                      testing::settingsWith(6, kFileAreas, entries, {-32768, 32767})};
    return board;
}

// The user has to be set between startUp and showAccount, so that the account shown is that of the
// second user, Bob Jones, whose name the on/off question prints.
struct UserTwo : ProgramHarness {
    explicit UserTwo(const BoardPlan& plan = networkBoard()) : ProgramHarness(plan) {
        startUp();
        session.currentUser = 2;
        showAccount();
    }
};

TEST(NetworkCommand, ListsTheNetworksAndAsksInTheirColours) {
    UserTwo harness;
    // Redraw is the result of an abandoned command: nothing was written, so there is nothing to
    // load again.
    harness.type(Keys().lines({"2", "x"}));  // NetA, then an answer that abandons
    EXPECT_EQ(harness.runCommand(networkCommand), ReEntry::Redraw);

    // From the top: an empty line, the three entries, an empty line, the number question, an
    // empty line and the on/off question, then the line end of its answer.
    const Screen& screen = harness.console.screen();
    const std::string question = " Turn NetA O<N> or OF<F> for Bob Jones ([ENTER] to abort)? x";
    const std::vector<std::string> rows = {
        "", "  1 - Local", "  2 - NetA", "  3 - NetB", "", " Network Number ([ENTER] to abort)? 2",
        "", question,      "",
    };
    // Nine rows from row 16 fill rows 16 to 24, so the whole block is checked, including the empty
    // row left by the last line end.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(rowIs(screen, 16 + static_cast<int>(i), rows[i]));
    }
    struct Field {
        int row, column;
        std::string text;
        int foreground;
    };
    // Columns count from 1, and each field starts where the one before it ends: " Turn " fills
    // columns 1 to 6, "NetA" 7 to 10 and " O<" 11 to 13, which puts the highlighted N in column
    // 14. A changed wording moves all the fields behind it.
    const std::vector<Field> fields = {
        {17, 1, "  1 - ", 15},
        {17, 7, "Local", 14},
        {19, 7, "NetB", 14},
        {21, 1, " Network Number ([ENTER] to abort)? 2", 15},
        {23, 1, " Turn ", 15},
        {23, 7, "NetA", 11},
        {23, 11, " O<", 15},
        {23, 14, "N", 10},
        {23, 15, "> or OF<", 15},
        {23, 23, "F", 10},
        {23, 24, "> for Bob Jones ([ENTER] to abort)? x", 15},
    };
    for (const Field& field : fields) {
        EXPECT_TRUE(
            fieldIs(screen, field.row, field.column, field.text, colour(field.foreground, 0)));
    }
}

// Turning on NetA handles conference 2 and then 5, so the last progress line names "NetA Sysops".
// The name before it, "NetA General", is one letter longer and would leave an "l" in column 24
// without the blanks that follow each name.
TEST(NetworkCommand, ShowsTheProgressOfEachConferenceOnRow23) {
    UserTwo harness;
    harness.type(Keys().lines({"2", "n", "10", "y"}));
    EXPECT_EQ(harness.runCommand(networkCommand), ReEntry::ReloadAndRedraw);

    const Screen& screen = harness.console.screen();
    // The offset and grant questions stand above the two empty lines; the last conference of
    // NetA has blanked the longer name of the one before it.
    EXPECT_TRUE(rowIs(screen, 19, " Last Message Read offset? 10"));
    EXPECT_TRUE(rowIs(screen, 21, " Grant access to private conferences? y"));
    EXPECT_TRUE(rowIs(screen, 22, ""));
    EXPECT_TRUE(fieldIs(screen, 19, 1, " Last Message Read offset? 10", colour(15, 0)));
    EXPECT_TRUE(fieldIs(screen, 21, 1, " Grant access to private conferences? y", colour(15, 0)));
    EXPECT_TRUE(rowIs(screen, 23, " Turning on NetA Sysops"));
    EXPECT_TRUE(fieldIs(screen, 23, 2, "Turning on ", colour(15, 0)));
    EXPECT_TRUE(fieldIs(screen, 23, 13, "NetA Sysops", colour(14, 0)));
    // The blanks of the last progress line were printed in the colour the name before left.
    EXPECT_TRUE(fieldIs(screen, 23, 24, std::string(48, ' '), colour(14, 0)));
    EXPECT_TRUE(rowIs(screen, 24, ""));
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

// One whole command; the expected entries of user 2 by conference index, the rest untouched.
struct PassCase {
    const char* label;
    std::vector<std::string> lines;
    // Pairs of a conference index, counted from 1, and the full entry expected after the pass: on
    // or off, access, last message read and the fourth word.
    std::vector<std::pair<std::int64_t, ConferenceEntry>> changed;
    // When set, the command must return Redraw, and with an empty list of changes the file must
    // keep every byte.
    bool abandoned = false;
};

// GoogleTest prints the parameter of a failed case through this operator; it has to stay in the
// namespace of PassCase to be found.
std::ostream& operator<<(std::ostream& out, const PassCase& c) {
    return out << c.label;
}

// Holds no state: the test body builds a new board for each case, so no case sees the writes of
// another.
class NetworkPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(NetworkPass, ChangesExactlyTheConferencesOfTheChosenNetwork) {
    const PassCase& c = GetParam();
    UserTwo harness;
    const auto before = harness.settingsBytes();
    harness.type(Keys().lines(c.lines));
    const ReEntry reEntry = harness.runCommand(networkCommand);
    EXPECT_EQ(reEntry, c.abandoned ? ReEntry::Redraw : ReEntry::ReloadAndRedraw);
    // Starting from a copy of the whole file means that only the listed entries may differ; other
    // users, other conferences and the file-area words are checked without being named.
    auto expected = before;
    for (const auto& [index, entry] : c.changed) {
        expected = testing::withEntry(expected, harness.board.layout(), 2, index, entry);
    }
    EXPECT_EQ(harness.settingsBytes(), expected);
    EXPECT_TRUE(harness.onlyHostFilesOpen());
}

// Turning on stores the highest message less the offset: 2000000000 less 10 is 1999999990. It sets
// access just for a private conference, so "yes" gives 1 to conference 5 and 0 to conference 2.
// Turning off asks no further questions and clears the first two words. A fractional number goes
// to the nearest entry, halves to the even one, so 1.5 and 2.5 both mean 2; but 3.1 is refused,
// although it would round to 3, because it lies past the last entry.
INSTANTIATE_TEST_SUITE_P(
    Choices, NetworkPass,
    ::testing::Values(
        PassCase{"NetA on, neta left alone",
                 {"2", "N", "10", "yes"},
                 {{2, {1, 0, 1999999990, -2}}, {5, {1, 1, 90, -5}}}},
        PassCase{"Local on", {"1", "n", "0", "y"}, {{1, {1, 0, 100, -1}}, {4, {1, 1, 40, -4}}}},
        PassCase{"NetB off keeps pointer and fourth word", {"3", "F"}, {{3, {0, 0, -3, -3}}}},
        PassCase{"f turns off", {"2", "f"}, {{2, {0, 0, -2, -2}}, {5, {0, 0, -5, -5}}}},
        PassCase{"1.5 selects entry 2", {"1.5", "f"}, {{2, {0, 0, -2, -2}}, {5, {0, 0, -5, -5}}}},
        PassCase{"2.5 selects entry 2", {"2.5", "f"}, {{2, {0, 0, -2, -2}}, {5, {0, 0, -5, -5}}}},
        PassCase{"last entry", {"3", "f"}, {{3, {0, 0, -3, -3}}}},
        PassCase{"empty number", {""}, {}, true}, PassCase{"number 0", {"0"}, {}, true},
        PassCase{"a word is 0", {"NetA"}, {}, true}, PassCase{"one past the last", {"4"}, {}, true},
        PassCase{"just past the last", {"3.1"}, {}, true},
        PassCase{"on spelled out", {"2", "on"}, {}, true},
        PassCase{"off spelled out", {"2", "OFF"}, {}, true},
        PassCase{"the letter o", {"2", "o"}, {}, true},
        PassCase{"empty answer", {"2", ""}, {}, true}),
    testing::NamedBy<&PassCase::label>());

// Turning NetB (its one conference private, isPrivate 1) on with each grant answer.
INSTANTIATE_TEST_SUITE_P(
    GrantAnswers, NetworkPass,
    ::testing::Values(PassCase{"y", {"3", "n", "", "y"}, {{3, {1, 1, 300, -3}}}},
                      PassCase{"Y", {"3", "n", "", "Y"}, {{3, {1, 1, 300, -3}}}},
                      PassCase{"yes", {"3", "n", "", "yes"}, {{3, {1, 1, 300, -3}}}},
                      PassCase{"YES", {"3", "n", "", "YES"}, {{3, {1, 1, 300, -3}}}},
                      PassCase{"empty", {"3", "n", "", ""}, {{3, {1, 0, 300, -3}}}},
                      PassCase{"n", {"3", "n", "", "n"}, {{3, {1, 0, 300, -3}}}},
                      PassCase{"no", {"3", "n", "", "no"}, {{3, {1, 0, 300, -3}}}},
                      PassCase{"blank before y", {"3", "n", "", " y"}, {{3, {1, 0, 300, -3}}}}),
    testing::NamedBy<&PassCase::label>());

// An offset below the highest message is subtracted; one equal to it or above it is ignored, so
// 100 with "100" or "150" stays 100, while "99.5" still counts and gives 0. Halves go to the even
// number: 100 less 2.5 is 97.5 and becomes 98, less 3.5 is 96.5 and becomes 96. Negative offsets
// add, and the sum stops at the largest 32-bit value.
TEST(NetworkCommand, OffsetsGiveExactPointersLimitedToTheRange) {
    constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::int32_t high;
        const char* offset;
        std::int32_t pointer;
    };
    // With "-2147483547" the sum is exactly the largest value, and one more must not wrap round.
    // For the lowest highest message, even "-1" is not below it and is ignored, but "-2147483649"
    // is, and gives 1. The row with 2000000000 would fail in single precision, which cannot hold
    // 1999999999.
    const Case cases[] = {
        {100, "10", 90},
        {100, "0", 100},
        {100, "", 100},
        {100, "abc", 100},
        {100, "100", 100},
        {100, "150", 100},
        {100, "99.5", 0},
        {100, "-5", 105},
        {100, "2.5", 98},
        {100, "3.5", 96},
        {100, "0.3", 100},
        {2000000000, "1", 1999999999},
        {kHighest, "-5", kHighest},
        {100, "-1E300", kHighest},
        {100, "-2147483547", kHighest},
        {100, "-2147483548", kHighest},
        {-5, "-10", 5},
        {kLowest, "1", kLowest},
        {kLowest, "-1", kLowest},
        {kLowest, "-2147483649", 1},
    };
    for (const Case& c : cases) {
        BoardPlan board;
        board.users = testing::numberedUsers(1);
        board.conferences = {networked("Only", "Net", c.high)};
        // The old pointer 77 differs from every expected one, so a pointer left unwritten is
        // noticed, and the 3 must survive as the fourth word.
        board.settings = {testing::settingsWith(1, 0, {{1, {0, 0, 77, 3}}})};
        ProgramHarness harness(board);
        harness.startUp();
        harness.showAccount();
        harness.type(Keys().lines({"1", "N", c.offset, ""}));
        harness.runCommand(networkCommand);
        EXPECT_EQ(harness.board.settingsOf(1).entry(1), (ConferenceEntry{1, 0, c.pointer, 3}))
            << c.high << " less " << c.offset;
    }
}

TEST(NetworkCommand, GrantsAccessOnlyWhereTheConferenceIsPrivateWithFlag1) {
    BoardPlan board;
    board.users = testing::numberedUsers(1);
    board.conferences = {networked("Flag 1", "Net", 10, 1), networked("Flag 2", "Net", 10, 2),
                         networked("Flag -1", "Net", 10, -1), networked("Public", "Net", 10, 0)};
    // Access starts as 1 everywhere, so a 0 afterwards proves that the pass wrote it: turning on
    // takes access away where it is not granted. The flags 2 and -1 count as not private.
    board.settings = {testing::settingsWith(
        4, 0, {{1, {0, 1, 0, 0}}, {2, {0, 1, 0, 0}}, {3, {0, 1, 0, 0}}, {4, {0, 1, 0, 0}}})};
    for (const char* grant : {"y", "n"}) {
        ProgramHarness harness(board);
        harness.startUp();
        harness.showAccount();
        harness.type(Keys().lines({"1", "n", "0", grant}));
        harness.runCommand(networkCommand);
        const UserSettings after = harness.board.settingsOf(1);
        EXPECT_EQ(after.entry(1).access, grant[0] == 'y' ? 1 : 0) << grant;
        for (std::int64_t c = 2; c <= 4; ++c) EXPECT_EQ(after.entry(c).access, 0) << grant << c;
    }
}

// "Local" is missing when conference 1 is on a network, even though conferences 2 and 4 are local.
// An empty network name is an entry like others: number 2 stands for conferences 3 and 5, whose
// pointers become 10 less 3, that is 7.
TEST(NetworkCommand, ListOfANetworkedFirstConferenceOffersNoLocal) {
    BoardPlan board;
    board.users = testing::numberedUsers(1);
    board.conferences = {networked("Net First", "FidoNet", 10), local("Local One", 10),
                         networked("No Name", "", 10), local("Local Two", 10),
                         networked("Second No Name", "", 10)};
    board.fileAreaCount = 1;
    board.settings = {testing::settingsWith(5, 1, {}, {9})};
    ProgramHarness harness(board);
    harness.startUp();
    harness.showAccount();
    const auto before = harness.settingsBytes();
    harness.type(Keys().lines({"2", "n", "3", "y"}));  // the empty network name
    harness.runCommand(networkCommand);

    const Screen& screen = harness.console.screen();
    // The list sits ten rows above the bottom: empty line, 2 entries, empty line, question...
    EXPECT_TRUE(rowIs(screen, 12, "  1 - FidoNet"));
    EXPECT_TRUE(rowIs(screen, 13, "  2 - "));
    EXPECT_TRUE(rowIs(screen, 14, ""));
    auto expected = testing::withEntry(before, harness.board.layout(), 1, 3, {1, 0, 7, 0});
    expected = testing::withEntry(expected, harness.board.layout(), 1, 5, {1, 0, 7, 0});
    EXPECT_EQ(harness.settingsBytes(), expected);
}

TEST(NetworkCommand, ListsEveryNetworkBeyondTwentyWithAWiderNumber) {
    BoardPlan board;
    board.users = testing::numberedUsers(1);
    board.conferences = {local("Main", 10)};
    for (int n = 1; n <= 120; ++n) {
        board.conferences.push_back(
            networked("Conf " + std::to_string(n), "Net" + std::to_string(n), 50 + n));
    }
    // The same name in other letters adds no entry to the list, which therefore ends at 121 for
    // 122 conferences, and it is not switched along with Net105.
    board.conferences.push_back(networked("Net 105 again", "NET105", 9));
    board.settings = {testing::settingsWith(122, 0, {})};
    ProgramHarness harness(board);
    harness.startUp();
    harness.showAccount();
    // Local is entry 1, so Net105 is entry 106; it is also conference 106, because Main comes
    // first there too. Its highest message is 50 + 105, hence the pointer 155 below.
    harness.type(Keys().lines({"106", "n", "0", ""}));  // entry 106 is Net105
    harness.runCommand(networkCommand);

    // Local and Net1 to Net120: the last 13 entries are still on the screen, above the empty
    // line and the questions, their numbers three digits wide.
    const Screen& screen = harness.console.screen();
    EXPECT_TRUE(rowIs(screen, 1, " 109 - Net108"));
    EXPECT_TRUE(rowIs(screen, 13, " 121 - Net120"));
    EXPECT_TRUE(rowIs(screen, 14, ""));
    const UserSettings after = harness.board.settingsOf(1);
    EXPECT_EQ(after.entry(106), (ConferenceEntry{1, 0, 155, 0}));
    EXPECT_EQ(after.entry(122), (ConferenceEntry{})) << "NET105 differs in letter case";
    for (std::int64_t c = 1; c <= 122; ++c) {
        if (c != 106) {
            EXPECT_EQ(after.entry(c), ConferenceEntry{}) << c;
        }
    }
}

// The command reads MCONF.DAT 1,024 records at a time: the conferences on either side of each
// block boundary, and the last one of a block cut short by the end, are listed and changed.
TEST(NetworkCommand, FindsTheConferencesOnEitherSideOfEveryBlockBoundary) {
    // Two full blocks of 1,024 are 2,048 records, which leaves 52 for the short last block. The
    // edges are the last and first records around both boundaries and the final record.
    constexpr std::int64_t kConferences = 2'100;
    const std::int64_t edges[] = {1'024, 1'025, 2'048, 2'049, 2'100};
    BoardPlan board;
    board.users = testing::numberedUsers(1);
    for (std::int64_t c = 1; c <= kConferences; ++c) {
        board.conferences.push_back(local("Conf " + std::to_string(c), 10));
    }
    // A network seen early in the first block takes entry 2, which makes Edge entry 3.
    board.conferences[1] = networked("Early", "Early", 20);
    // Each edge has its own index as highest message, so the pointer written at offset 0 tells
    // which conference record was read for it.
    for (const std::int64_t c : edges) {
        board.conferences[static_cast<std::size_t>(c - 1)] =
            networked("Edge " + std::to_string(c), "Edge", static_cast<std::int32_t>(c));
    }
    ProgramHarness harness(board);
    harness.startUp();
    harness.showAccount();
    harness.type(Keys().lines({"3", "n", "0", ""}));  // 1 Local, 2 Early, 3 Edge
    harness.runCommand(networkCommand);

    const UserSettings after = harness.board.settingsOf(1);
    for (std::int64_t c = 1; c <= kConferences; ++c) {
        const bool edge = std::find(std::begin(edges), std::end(edges), c) != std::end(edges);
        const ConferenceEntry expected =
            edge ? ConferenceEntry{1, 0, static_cast<std::int32_t>(c), 0} : ConferenceEntry{};
        // ASSERT stops at the first wrong entry; a shift by one block would otherwise report a
        // great many conferences.
        ASSERT_EQ(after.entry(c), expected) << "conference " << c;
    }
}

// A pass that kept the record it read at the start would, at its second write, put back the old
// entry 1 and the old file-area word. Both changes have to survive.
TEST(NetworkCommand, ReReadsTheRecordBeforeEachWrite) {
    UserTwo harness;
    // After the first write of the pass another program changes the record: entry 1 and a
    // file-area word of user 2, and the entry the pass is about to change.
    int writes = 0;
    const std::string settingsPath = harness.board.dataFile("USERS.SUP");
    harness.session.files.setWriteObserver([&](const std::string& name, std::int64_t, std::size_t) {
        // The name is tested first, so that only writes to the settings file are counted. The
        // outside change is made once, at the first of them, when entry 2 is already on disk and
        // is therefore part of the bytes read here.
        if (name != settingsPath || ++writes != 1) return;
        auto file = harness.settingsBytes();
        file = testing::withEntry(file, harness.board.layout(), 2, 1, {9, 9, 999, 9});
        file = testing::withEntry(file, harness.board.layout(), 2, 5, {3, 3, 333, 33});
        // The byte just before record 3 is the last one of record 2 and belongs to its second
        // file-area word.
        file[static_cast<std::size_t>(harness.board.layout().recordOffset(3) - 1)] = 0x55;
        harness.writeSettingsBytes(file);
    });
    const auto before = harness.settingsBytes();
    harness.type(Keys().lines({"2", "n", "0", "y"}));
    harness.runCommand(networkCommand);
    EXPECT_EQ(writes, 2);

    auto expected = testing::withEntry(before, harness.board.layout(), 2, 1, {9, 9, 999, 9});
    expected = testing::withEntry(expected, harness.board.layout(), 2, 2, {1, 0, 2000000000, -2});
    // The other program's change to entry 5 is replaced, its fourth word kept as read.
    expected = testing::withEntry(expected, harness.board.layout(), 2, 5, {1, 1, 100, 33});
    expected[static_cast<std::size_t>(harness.board.layout().recordOffset(3) - 1)] = 0x55;
    EXPECT_EQ(harness.settingsBytes(), expected);
}

// The file holds two records before the command and must grow to exactly three, the new one zero
// except for entry 3. Its pointer is 300 less 100, and its access is 1 because NetB Chat is
// private and the answer was y.
TEST(NetworkCommand, CreatesTheRecordOfAUserWithoutOne) {
    ProgramHarness harness(networkBoard());
    harness.startUp();
    harness.session.currentUser = 3;
    harness.showAccount();
    const auto before = harness.settingsBytes();
    harness.type(Keys().lines({"3", "n", "100", "y"}));
    harness.runCommand(networkCommand);
    std::vector<std::uint8_t> expected = before;
    expected.resize(static_cast<std::size_t>(3 * harness.board.layout().recordLength()), 0);
    expected = testing::withEntry(expected, harness.board.layout(), 3, 3, {1, 1, 200, 0});
    EXPECT_EQ(harness.settingsBytes(), expected);
}

TEST(NetworkCommand, ReloadsAfterAPassAndKeepsThePage) {
    BoardPlan board = networkBoard();
    for (int c = 7; c <= 20; ++c) {
        board.conferences.push_back(networked("More " + std::to_string(c), "NetB", 5));
    }
    // The prepared records were laid out for 6 conferences and this board has 20, so it starts
    // with none.
    board.settings.clear();
    ProgramHarness harness(board);
    harness.startUp();
    // The right-arrow key moves to another page before the command starts; the first conference
    // shown must still be 14 after the reload.
    harness.type(Keys().right().key("n").lines({"3", "n", "1", "y"}));
    EXPECT_EQ(harness.resume().kind, ProgramEnd::Kind::Normal);
    EXPECT_EQ(harness.session.page.first, 14);
    // The settings in memory must match what the pass wrote to disk; entry 20 shows it with 5 less
    // 1, that is 4.
    EXPECT_EQ(harness.session.settings, harness.board.settingsOf(1));
    EXPECT_EQ(harness.session.settings.entry(20), (ConferenceEntry{1, 0, 4, 0}));
}

// The 42 exists in memory alone. Loading the record again after an abandoned command would lose
// it, which is why Redraw and ReloadAndRedraw are kept apart.
TEST(NetworkCommand, AbandonKeepsChangesHeldInMemory) {
    UserTwo harness;
    harness.session.settings.entry(1).queued = 42;
    harness.type(Keys().lines({"1", ""}));
    EXPECT_EQ(harness.runCommand(networkCommand), ReEntry::Redraw);
    EXPECT_EQ(harness.session.settings.entry(1).queued, 42);
}

TEST(NetworkCommand, ClosesItsHandlesWhenTheProgramEndsInsideIt) {
    UserTwo harness;
    harness.type(Keys().line("2"));  // the script runs dry at the on/off question
    // ProgramEnd leaves the command as an exception, so the handles have to be closed while the
    // stack unwinds and not by a statement at the end of the command.
    EXPECT_THROW(networkCommand(harness.session), ProgramEnd);
    EXPECT_TRUE(harness.onlyHostFilesOpen());
}

// A termination signal in the middle of the pass (here: asked for at the third write, as the
// handler asks) waits for the user's last conference: every conference of the network is
// switched, each to the full change, the others are as they were; the run then ends, normally,
// at the next safe point.
TEST(NetworkCommand, ATerminationSignalDuringThePassWaitsForTheUsersLastConference) {
    for (const bool turnOn : {true, false}) {
        SCOPED_TRACE(turnOn ? "on" : "off");
        BoardPlan plan = networkBoard();
        for (int c = 7; c <= 16; ++c) {
            plan.conferences.push_back(networked("NetA " + std::to_string(c), "NetA", 1000 + c));
        }
        // Both records are built anew, since the board now has 16 conferences and the records of
        // the shared plan have 6 entries.
        plan.settings[0] = testing::settingsWith(16, kFileAreas, {}, {1, 1});
        plan.settings[1] = testing::settingsWith(16, kFileAreas, {}, {-32768, 32767});
        for (std::int64_t c = 1; c <= 16; ++c) {
            plan.settings[1].entry(c) = {7, 5, static_cast<std::int32_t>(-c), 3};
        }
        UserTwo harness(plan);
        int writes = 0;
        const std::string settingsPath = harness.session.boardFiles.settings;
        harness.session.files.setWriteObserver(
            [&](const std::string& name, std::int64_t, std::size_t) {
                // Conferences 2, 5 and 7 to 16 are on NetA, 12 in all, so at the third write nine
                // are still to be done.
                if (name == settingsPath && ++writes == 3) requestTermination();
            });
        const auto before = harness.board.settingsOf(2);
        // The empty grant answer gives access 0 to private conference 5 as well, so one expected
        // entry fits all the conferences turned on.
        harness.type(Keys().key("n").lines(turnOn ? std::vector<std::string>{"2", "n", "0", ""}
                                                  : std::vector<std::string>{"2", "f"}));
        const ProgramEnd end = harness.resume(ReEntry::Redraw);
        // The request outlives the harness; it is cleared before the checks so that it cannot end
        // the next round or a later test.
        clearTerminationRequest();
        EXPECT_EQ(end.kind, ProgramEnd::Kind::Normal);
        EXPECT_EQ(writes, 12) << "one write for each conference of NetA";
        const UserSettings after = harness.board.settingsOf(2);
        for (std::int64_t c = 1; c <= 16; ++c) {
            // Conference 6, on "neta", falls outside this condition and must stay unchanged in
            // both rounds.
            const bool onNetA = c == 2 || c == 5 || c >= 7;
            const ConferenceEntry was = before.entry(c);
            const std::int32_t high = harness.session.conference(c).highMessage;
            const ConferenceEntry expected =
                !onNetA  ? was
                : turnOn ? ConferenceEntry{1, 0, high, was.auxWord}
                         : ConferenceEntry{0, 0, was.lastRead, was.auxWord};
            EXPECT_EQ(after.entry(c), expected) << "conference index " << c;
        }
        EXPECT_EQ(after.fileAreaWords, before.fileAreaWords);
    }
}

}  // namespace
}  // namespace veldor
