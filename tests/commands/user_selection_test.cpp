#include "commands/user_selection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/case_name.h"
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

constexpr std::int64_t kConferences = 30;  // three pages: 1-13, 14-26, 27-30

const std::string kFullName = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE";  // 31 bytes, no terminator

// Six users; the last-read pointer of each user's conference 1 is ten times the user number,
// so a load of the wrong record shows. Cy Ortiz's field keeps an older, longer name after its
// zero, which is not part of the name.
BoardPlan selectionBoard() {
    BoardPlan board;
    board.users = {{"Ann Smith", "01-02-93"},
                   {"Bob Jones", "01-02-93"},
                   {"BOB JONES", "01-02-93"},
                   {"Z\x94la", "01-02-93"},
                   {kFullName, "01-02-93"},
                   {std::string("Cy Ortiz\0Cy Ortiz-Lopez", 23), "01-02-93"}};
    for (int c = 1; c <= kConferences; ++c) {
        // Appended, not "Conference " + ...: GCC 12 warns wrongly of that sum for 32-bit ARM
        // (-Wrestrict).
        std::string name = "Conference ";
        name += std::to_string(c);
        board.conferences.push_back({.name = name, .highMessage = 99});
    }
    board.fileAreaCount = 1;
    for (std::int16_t user = 1; user <= 6; ++user) {
        board.settings.push_back(testing::settingsWith(kConferences, 1, {{1, {1, 0, user * 10, 0}}},
                                                       {static_cast<std::int16_t>(-user)}));
    }
    return board;
}

// A harness whose user `user` shows its second page, with a change held only in memory.
struct OnSecondPage : ProgramHarness {
    explicit OnSecondPage(std::int64_t user, const BoardPlan& plan = selectionBoard())
        : ProgramHarness(plan) {
        startUp();
        session.currentUser = user;
        showAccount();
        session.page = nextPage(session.page, session.conferenceCount);
        redraw();
        session.settings.entry(1).queued = 99;
    }
};

struct SelectionCase {
    const char* entry;
    std::int64_t user;  // the user selected, or 0 when abandoned
};

std::ostream& operator<<(std::ostream& out, const SelectionCase& c) {
    return out << '"' << testing::printable(c.entry) << '"';
}

// An accepted selection names FirstPageAndReload and leaves the rest to the loop; an abandoned
// one changes nothing at all.
void expectSelection(OnSecondPage& harness, ReEntry reEntry, std::int64_t user) {
    const std::int64_t startUser = 1;
    if (user == 0) {
        EXPECT_EQ(reEntry, ReEntry::Redraw);
        EXPECT_EQ(harness.session.currentUser, startUser);
        EXPECT_EQ(harness.session.page.first, 14);
        EXPECT_EQ(harness.session.settings.entry(1).queued, 99);
    } else {
        EXPECT_EQ(reEntry, ReEntry::FirstPageAndReload);
        EXPECT_EQ(harness.session.currentUser, user);
    }
}

class GotoEntries : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(GotoEntries, SelectTheUserOrAbandon) {
    OnSecondPage harness(1);
    harness.type(Keys().line(GetParam().entry));
    expectSelection(harness, harness.runCommand(gotoUserCommand), GetParam().user);
}

INSTANTIATE_TEST_SUITE_P(UserSelection, GotoEntries,
                         ::testing::Values(SelectionCase{"0", 0}, SelectionCase{"-1", 0},
                                           SelectionCase{"", 0}, SelectionCase{"word", 0},
                                           SelectionCase{"7", 0}, SelectionCase{"1E300", 0},
                                           SelectionCase{"0.6", 0}, SelectionCase{"6.4", 0},
                                           SelectionCase{"6", 6}, SelectionCase{"1", 1},
                                           SelectionCase{"2.5", 2}, SelectionCase{"1.5", 2},
                                           SelectionCase{"3.5", 4}, SelectionCase{"5.6", 6}),
                         testing::NamedBy<&SelectionCase::entry>());

class SearchTexts : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SearchTexts, FindTheWholeNameInAnyLetterCase) {
    OnSecondPage harness(1);
    harness.type(Keys().line(GetParam().entry));
    expectSelection(harness, harness.runCommand(searchUserCommand), GetParam().user);
}

INSTANTIATE_TEST_SUITE_P(
    UserSelection, SearchTexts,
    ::testing::Values(
        SelectionCase{"", 0}, SelectionCase{"ANN SMITH", 1},
        // A name that ends in z, searched for in either case: the last letter of the alphabet
        // folds as every other does.
        SelectionCase{"cy ortiz", 6}, SelectionCase{"CY ORTIZ", 6}, SelectionCase{"Cy OrtiZ", 6},
        SelectionCase{"Cy Ortiz-Lopez", 0},  // what the field holds after the name's zero
        SelectionCase{"bob jones", 2},  // the lower of two equal names
        SelectionCase{"Ann", 0}, SelectionCase{"Ann Smith ", 0}, SelectionCase{" Ann Smith", 0},
        SelectionCase{"z\x94LA", 4}, SelectionCase{"Z\x99LA", 0},  // only a to z change case
        SelectionCase{"abcdefghijklmnopqrstuvwxyzabcde", 5},
        SelectionCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", 0}, SelectionCase{"Nobody", 0}),
    testing::NamedBy<&SelectionCase::entry>());

TEST(UserSelection, PromptsStandOnRow24InTheColourInForce) {
    struct Prompt {
        ReEntry (*command)(Session&);
        std::string text;
    };
    for (const Prompt& prompt : {Prompt{gotoUserCommand, " User Number or [ENTER] to abort: 3"},
                                 Prompt{searchUserCommand, " User Name or [ENTER] to abort: x"}}) {
        ProgramHarness harness(selectionBoard());
        harness.startUp();
        harness.showAccount();
        const std::string row22Before = harness.console.screen().rowText(22);
        harness.type(Keys().line(prompt.text.substr(prompt.text.size() - 1)));
        harness.runCommand(prompt.command);
        const Screen& screen = harness.console.screen();
        // Two line ends on row 24: the screen moved up by two rows.
        EXPECT_EQ(screen.rowText(20), row22Before);
        EXPECT_TRUE(rowIs(screen, 23, prompt.text));
        EXPECT_TRUE(fieldIs(screen, 23, 1, prompt.text, colour(15, 0)));
        EXPECT_TRUE(rowIs(screen, 24, ""));
    }
}

// Through the command loop: every selection shows the chosen user from the first page, with
// the settings as USERS.SUP holds them.
struct LoopCase {
    const char* label;
    Keys steps;
    std::int64_t user;
};

std::ostream& operator<<(std::ostream& out, const LoopCase& c) {
    return out << c.label;
}

class SelectionThroughTheLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(SelectionThroughTheLoop, ShowsTheFirstPageAndTheStoredSettings) {
    const LoopCase& c = GetParam();
    ProgramHarness harness(selectionBoard());
    harness.startUp();
    harness.type(Keys().right());  // second page
    harness.type(c.steps);
    EXPECT_EQ(harness.resume().kind, ProgramEnd::Kind::Normal);
    EXPECT_EQ(harness.session.currentUser, c.user);
    EXPECT_EQ(harness.session.page, firstPage(kConferences));
    EXPECT_EQ(harness.session.settings, harness.board.settingsOf(c.user));
    // The name is the field's bytes before its first zero.
    EXPECT_EQ(harness.session.shownUserName,
              std::string(selectionBoard().users[c.user - 1].name.c_str()));
    EXPECT_TRUE(harness.onlyHostFilesOpen());
}

INSTANTIATE_TEST_SUITE_P(UserSelection, SelectionThroughTheLoop,
                         ::testing::Values(LoopCase{"goto", Keys().key("g").line("5"), 5},
                                           LoopCase{"search", Keys().key("S").line("CY ORTIZ"), 6},
                                           LoopCase{"down", Keys().down(), 2},
                                           LoopCase{"up wraps to the last user", Keys().up(), 6},
                                           LoopCase{"down wraps to user 1",
                                                    Keys().key("g").line("6").right().down(), 1}),
                         testing::NamedBy<&LoopCase::label>());

TEST(UserSelection, FailedSearchAndRefusedGotoLeaveTheScreenAsItWas) {
    for (const char command : {'s', 'g'}) {
        ProgramHarness harness(selectionBoard());
        harness.startUp();
        harness.type(Keys().down().right());
        harness.resume();
        const Screen shown = harness.console.screen();

        ProgramHarness again(selectionBoard());
        again.startUp();
        again.type(
            Keys().down().right().key(std::string(1, command)).line(command == 's' ? "Bob" : "0"));
        again.resume();
        EXPECT_EQ(again.session.currentUser, 2) << command;
        EXPECT_EQ(again.session.page, harness.session.page) << command;
        EXPECT_EQ(again.console.screen(), shown) << command;
    }
}

struct ArrowCase {
    const char* label;
    std::int64_t users;
    std::int64_t from;
    bool down;
    std::int64_t to;
};

std::ostream& operator<<(std::ostream& out, const ArrowCase& c) {
    return out << c.label;
}

class ArrowKeys : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(ArrowKeys, MoveWrapReloadAndGoToTheFirstPage) {
    const ArrowCase& c = GetParam();
    BoardPlan board = selectionBoard();
    board.users.resize(static_cast<std::size_t>(c.users));
    board.settings.resize(static_cast<std::size_t>(std::max<std::int64_t>(c.users, 1)));
    OnSecondPage harness(c.from, board);
    const ReEntry reEntry = harness.runCommand(c.down ? nextUserCommand : previousUserCommand);
    EXPECT_EQ(reEntry, ReEntry::Redraw);
    EXPECT_EQ(harness.session.currentUser, c.to);
    EXPECT_EQ(harness.session.page, firstPage(kConferences));
    // The change held in memory is gone: the settings are the file's, also for the same user.
    EXPECT_EQ(harness.session.settings, harness.board.settingsOf(c.to));
    EXPECT_TRUE(harness.onlyHostFilesOpen());
}

INSTANTIATE_TEST_SUITE_P(UserSelection, ArrowKeys,
                         ::testing::Values(ArrowCase{"down", 6, 3, true, 4},
                                           ArrowCase{"up", 6, 3, false, 2},
                                           ArrowCase{"down from the last", 6, 6, true, 1},
                                           ArrowCase{"up from the first", 6, 1, false, 6},
                                           ArrowCase{"down with one user", 1, 1, true, 1},
                                           ArrowCase{"up with one user", 1, 1, false, 1},
                                           ArrowCase{"down with no users", 0, 1, true, 1},
                                           ArrowCase{"up with no users", 0, 1, false, 1}),
                         testing::NamedBy<&ArrowCase::label>());

TEST(UserSearch, ReadsTheUserFileAfreshUpToTheCountFixedAtStartUp) {
    // More users than one block of the scan holds, so the match lies in a later block.
    BoardPlan board;
    for (int i = 1; i <= 2100; ++i) board.users.push_back({"User " + std::to_string(i), ""});
    board.conferences = {{.name = "Main"}};
    ProgramHarness harness(board);
    harness.startUp();
    harness.showAccount();

    // Another program renames user 2050 and adds user 2101 while the tool runs.
    auto users = testing::readWholeFile(harness.board.dataFile("USERS.DAT"));
    const auto renamed = testing::encodeUserRecord({"Renamed Later", ""});
    std::copy(renamed.begin(), renamed.end(), users.begin() + 2049 * kHostRecordLength);
    const auto added = testing::encodeUserRecord({"Added Later", ""});
    users.insert(users.end(), added.begin(), added.end());
    testing::writeWholeFile(harness.board.dataFile("USERS.DAT"), users);

    const SelectionCase cases[] = {{"renamed later", 2050}, {"user 2050", 0},
                                   {"user 2100", 2100},     {"user 1025", 1025},
                                   {"user 1024", 1024},     {"added later", 0}};
    for (const SelectionCase& c : cases) {
        harness.session.currentUser = 1;
        harness.type(Keys().line(c.entry));
        const ReEntry reEntry = harness.runCommand(searchUserCommand);
        EXPECT_EQ(harness.session.currentUser, c.user == 0 ? 1 : c.user) << c;
        EXPECT_EQ(reEntry, c.user == 0 ? ReEntry::Redraw : ReEntry::FirstPageAndReload) << c;
    }
}

}  // namespace
}  // namespace veldor
