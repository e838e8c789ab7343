#include "core/command_loop.h"

#include <gtest/gtest.h>
#include <cstdio>

#include <string>
#include <vector>

#include "console/keys.h"
#include "testing/program_harness.h"
#include "testing/screen_text.h"

namespace veldor {

// Found by argument-dependent lookup, so it stands in the page's namespace.
static std::ostream& operator<<(std::ostream& out, const PageWindow& page) {
    return out << page.first << ".." << page.last;
}

namespace {

using testing::BoardPlan;
using testing::cellText;
using testing::Keys;
using testing::ProgramHarness;

constexpr Key kRight = key::extended(key::kRight);
constexpr Key kLeft = key::extended(key::kLeft);
constexpr Key kDown = key::extended(key::kDown);
constexpr Key kUp = key::extended(key::kUp);

// Three users and 30 conferences of one network, three pages. User 1 has every conference
// queued with pointer 100 + c, user 2 none queued with 200 + c, user 3 no record at all.
BoardPlan loopBoard() {
    BoardPlan board;
    board.users = {{"Marta Quill", "03-14-94"}, {"Olek Brandt", "12-01-93"}, {"Ines Varga", ""}};
    for (int c = 1; c <= 30; ++c) {
        board.conferences.push_back({.name = "Echo " + std::to_string(c),
                                     .networkFlag = 1,
                                     .networkName = "FidoNet",
                                     .highMessage = 1000});
    }
    board.fileAreaCount = 1;
    board.settings.assign(2, testing::emptySettings(30, 1));
    for (int c = 1; c <= 30; ++c) {
        board.settings[0].entry(c) = {1, 0, 100 + c, 0};
        board.settings[1].entry(c) = {0, 0, 200 + c, 0};
    }
    return board;
}

// The conference number of table row n (" 0013"), or blanks when the row is empty.
std::string rowNumber(const Screen& screen, int n) {
    return cellText(screen, 6 + n, 1, 5);
}
std::string rowQueued(const Screen& screen, int n) {
    return cellText(screen, 6 + n, 7, 3);
}
std::string rowLast(const Screen& screen, int n) {
    return cellText(screen, 6 + n, 70, 5);
}

// Rows 7 to 19 show conferences first to last and nothing after them.
void expectTableShows(const Screen& screen, PageWindow page) {
    for (int n = 1; n <= 13; ++n) {
        const std::int64_t c = page.first + n - 1;
        char expected[32];
        std::snprintf(expected, sizeof expected, " %04lld", static_cast<long long>(c - 1));
        EXPECT_EQ(rowNumber(screen, n), c <= page.last ? expected : "     ") << "table row " << n;
    }
}

TEST(CommandLoop, PageKeysWalkThePagesAndWrap) {
    struct Step {
        Key key;
        PageWindow page;
    };
    const std::vector<Step> steps{
        {kRight, {14, 26}}, {kRight, {27, 30}}, {kRight, {1, 13}}, {kLeft, {27, 30}},
        {kLeft, {14, 26}},  {kLeft, {1, 13}},   {kLeft, {27, 30}}, {kRight, {1, 13}},
    };
    ProgramHarness run(loopBoard());
    run.start();
    expectTableShows(run.backend.lastFrame, {1, 13});
    for (const Step& step : steps) {
        run.resume(ReEntry::Redraw, {step.key});
        SCOPED_TRACE(::testing::Message() << "to page " << step.page);
        EXPECT_EQ(run.session.page, step.page);
        expectTableShows(run.backend.lastFrame, step.page);
        EXPECT_EQ(run.session.rowCounter, step.page.last - step.page.first + 1);
    }
    EXPECT_EQ(run.session.currentUser, 1);
}

// The page keys only move the window: the operator's changes not yet in the file are drawn
// over the record as the file holds it, and nothing is written.
TEST(CommandLoop, PageKeysKeepUserAndPendingChanges) {
    ProgramHarness run(loopBoard());
    run.start();
    run.session.pending.set(1, EntryField::LastRead, {0, 0, 999, 0}, run.session.settings.entry(1));
    run.resume(ReEntry::Redraw, {kRight, kLeft});
    EXPECT_EQ(run.session.page, (PageWindow{1, 13}));
    EXPECT_EQ(run.session.currentUser, 1);
    EXPECT_EQ(rowLast(run.backend.lastFrame, 1), "999  ");
    EXPECT_EQ(run.board.settingsOf(1).entry(1).lastRead, 101);
}

// Every command key, in both cases, reaches its command; the loop then re-enters where the
// command says: goto, search and the user arrows show the first page, the others keep page 2.
// Each run starts on page 2 (14 to 26) of user 1.
TEST(CommandLoop, CommandKeysInEitherCase) {
    struct Case {
        std::string name;
        Keys keys;  // after the command key
        std::int64_t user;
        PageWindow page;
        std::string queued;  // of table row 1
        std::string last;
    };
    const std::vector<Case> cases{
        {"g", Keys().line("2"), 2, {1, 13}, "No ", "201  "},
        {"s", Keys().line("ines varga"), 3, {1, 13}, "No ", "0    "},
        {"r", Keys().line("y"), 1, {14, 26}, "No ", "0    "},
        {"n", Keys().lines({"1", "f"}), 1, {14, 26}, "No ", "114  "},
        {"c", Keys().lines({"13", "n", "7"}), 1, {14, 26}, "No ", "7    "},
    };
    for (const Case& c : cases) {
        for (const std::string& letter : {c.name, std::string(1, c.name[0] - 'a' + 'A')}) {
            SCOPED_TRACE("key " + letter);
            ProgramHarness run(loopBoard());
            run.type(Keys{kRight}.key(letter));
            run.start(c.keys);
            EXPECT_EQ(run.backend.waitingKeys(), 0u);
            EXPECT_EQ(run.session.currentUser, c.user);
            EXPECT_EQ(run.session.page, c.page);
            const Screen& screen = run.backend.lastFrame;
            // Redrawn after the dialog: the title is back on row 1, row 24 is empty.
            EXPECT_EQ(cellText(screen, 1, 1, 15), " Halvetor v2.0 ");
            EXPECT_EQ(screen.rowText(24), std::string(80, ' '));
            EXPECT_EQ(rowQueued(screen, 1), c.queued);
            EXPECT_EQ(rowLast(screen, 1), c.last);
        }
    }
}

TEST(CommandLoop, UserArrowsShowTheNeighbourOnTheFirstPage) {
    struct Case {
        Key key;
        std::int64_t user;
        std::string last;
    };
    for (const Case& c : {Case{kDown, 2, "201  "}, Case{kUp, 3, "0    "}}) {
        ProgramHarness run(loopBoard());
        run.start({kRight, c.key});
        EXPECT_EQ(run.session.currentUser, c.user);
        EXPECT_EQ(run.session.page, (PageWindow{1, 13}));
        EXPECT_EQ(rowLast(run.backend.lastFrame, 1), c.last);
    }
}

// A key that names no command goes back to the key wait: nothing is redrawn, so the screen
// stays exactly as the first redraw left it (a redraw would clear it in the colour that redraw
// left, 15 on 0, where the first one cleared in the start colours).
TEST(CommandLoop, OtherKeysChangeNothing) {
    ProgramHarness reference(loopBoard());
    reference.start();

    const std::vector<Key> keys{
        key::ordinary(key::kEnter),
        key::ordinary(key::kEscape),
        key::ordinary('1'),
        key::ordinary('x'),
        key::ordinary(' '),
        key::ordinary(key::kCtrlC),
        key::extended(key::kF1),
        key::extended(key::kHome),
        key::extended(key::kPageDown),  // the bytes 0 and 'Q'
        key::extended('c'),
        key::extended(key::letterScanCode('q')),  // Alt+Q
        key::none(),                              // an empty poll is polled again
    };
    for (const Key k : keys) {
        SCOPED_TRACE(::testing::PrintToString(k));
        ProgramHarness run(loopBoard());
        run.start({k});
        // The key, typed ahead, is taken by a poll; the one wait is the end of the script.
        EXPECT_EQ(run.backend.keyWaits, 1);
        EXPECT_TRUE(run.screen() == reference.screen());
        EXPECT_EQ(run.session.page, (PageWindow{1, 13}));
        EXPECT_EQ(run.session.settings, reference.session.settings);
    }
}

TEST(CommandLoop, QuitLeavesTheScreenWithTheCursorOnRow24) {
    for (const char q : {'q', 'Q'}) {
        ProgramHarness reference(loopBoard());
        reference.start({kRight});
        ProgramHarness run(loopBoard());
        const ProgramEnd end = run.start({kRight, key::ordinary(q), key::ordinary('x')});
        EXPECT_EQ(end.kind, ProgramEnd::Kind::Normal);
        EXPECT_EQ(run.backend.waitingKeys(), 1u) << "the key after Q is never read";
        EXPECT_EQ(run.screen().cursorRow(), 24);
        EXPECT_EQ(run.screen().cursorColumn(), 1);
        for (int row = 1; row <= kScreenRows; ++row) {
            EXPECT_EQ(run.screen().rowText(row), reference.screen().rowText(row)) << "row " << row;
        }
    }
}

// Every redraw reads the settings from the file and lays the pending changes over them;
// ReloadAndRedraw drops those changes and keeps the page; FirstPageAndReload also goes back to
// the first page.
TEST(CommandLoop, ReEntryPointsReadTheFileAndReloadsDropThePendingChanges) {
    ProgramHarness run(loopBoard());
    run.start({kRight});
    BoardPlan changed = loopBoard();
    changed.settings[0].entry(14).lastRead = 555;
    changed.settings[0].entry(1).lastRead = 666;
    testing::writeBoardFiles(changed, run.board.dataPath());
    run.session.pending.set(15, EntryField::LastRead, {0, 0, 777, 0},
                            run.session.settings.entry(15));

    run.resume(ReEntry::Redraw);
    EXPECT_EQ(rowLast(run.backend.lastFrame, 1), "555  ") << "Redraw draws the file";
    EXPECT_EQ(rowLast(run.backend.lastFrame, 2), "777  ") << "with the pending change over it";

    run.resume(ReEntry::ReloadAndRedraw);
    EXPECT_EQ(run.session.page, (PageWindow{14, 26}));
    EXPECT_EQ(rowLast(run.backend.lastFrame, 1), "555  ");
    EXPECT_EQ(rowLast(run.backend.lastFrame, 2), "115  ") << "the pending change is dropped";
    EXPECT_TRUE(run.session.pending.empty());

    run.resume(ReEntry::FirstPageAndReload);
    EXPECT_EQ(run.session.page, (PageWindow{1, 13}));
    EXPECT_EQ(rowLast(run.backend.lastFrame, 1), "666  ");
}

// Whatever row count a command leaves behind, the next redraw starts at the first table row.
TEST(CommandLoop, EveryReEntryStartsTheRowsAtTheTop) {
    for (ReEntry at : {ReEntry::Redraw, ReEntry::ReloadAndRedraw, ReEntry::FirstPageAndReload}) {
        ProgramHarness run(loopBoard());
        run.start();
        run.session.rowCounter = 9;
        run.resume(at);
        EXPECT_EQ(run.session.rowCounter, 13);
        expectTableShows(run.backend.lastFrame, {1, 13});
    }
}

}  // namespace
}  // namespace veldor
