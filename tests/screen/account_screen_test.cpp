/*
 * Runs the program on boards built for each test and compares the last frame it drew with a
 * hand-written picture of characters and colours. A test fills a BoardPlan, hands it to a
 * ProgramHarness and calls start; the later tests then change the session or the files and call
 * resume, which goes on with the same session. The expected picture starts from accountFrame, and
 * setRow adds the user line and the table rows. Besides the frame, the tests check what a redraw
 * leaves behind for later commands: cursor, print colour, row counter, page window, shown user
 * name and open file handles.
 */
#include "screen/account_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "testing/program_harness.h"
#include "testing/screen_text.h"

namespace veldor {
namespace {

using namespace std::string_literals;
using testing::BoardPlan;
using testing::colour;
using testing::ConferencePlan;
using testing::fieldIs;
using testing::ProgramHarness;
using testing::ScreenPicture;
using testing::UserPlan;

// Colour keys of the account screen. The blank key is set per picture: the first screen is
// cleared in the start colours 7 on 0, every later one in the colour the last redraw left.
const Attribute kStart = colour(7, 0);
// Colour of the Last column, the last thing printed in a table row. It is therefore the colour
// left after a page with rows, and the blank colour of the screen drawn next.
const Attribute kWhite = colour(15, 0);
// Colour of the menu text, left as the print colour when no table row follows the menu.
const Attribute kGreen = colour(10, 0);
// A space in a colour string stands for a cell still in the colour of the clearing, which is why
// that one key is a parameter. A space printed as part of a field carries the field's own key
// instead, as the first column of each table row does with d.
std::map<char, Attribute> legend(Attribute blank) {
    return {{' ', blank},         {'T', colour(0, 3)},  {'t', colour(0, 7)},  {'w', kWhite},
            {'c', colour(11, 0)}, {'m', colour(13, 0)}, {'r', colour(12, 0)}, {'y', colour(14, 0)},
            {'g', kGreen},        {'d', colour(3, 0)}};
}

// The signs fill columns 2 to 79; column 1 keeps the blank colour, hence the space in both
// strings.
const std::string kRule = " " + std::string(78, '=');
const std::string kRuleColours = " " + std::string(78, 'r');

// The rows every account screen has: the title bar, the rules, the headings and the menu. Row 3
// and the table rows are the test's own.
ScreenPicture accountFrame(Attribute blank) {
    // Rows that neither the frame nor the test fills stay empty strings, so they are expected
    // blank: row 2, row 24 and every table row below the last conference.
    ScreenPicture picture;
    picture.legend = legend(blank);
    picture.rows.resize(25);
    picture.colours.resize(25);
    // Screen rows count from 1 and the vectors from 0. Text and colours run in parallel, one
    // colour key for each column.
    auto row = [&](int number, std::string text, std::string colours) {
        picture.rows[number - 1] = std::move(text);
        picture.colours[number - 1] = std::move(colours);
    };
    // clang-format off
    //   1         2         3         4         5         6         7         8
    //   12345678901234567890123456789012345678901234567890123456789012345678901234567890
    row(1,
        " Halvetor v2.0  Ostrevin Software ",
        "TTTTTTTTTTTTTTTttttttttttttttttttt");
    row(4, kRule, kRuleColours);
    row(5,
        " Conf Queued Conference Description    Pvt Access Network    High    Last",
        " yyyy yyyyyy yyyyyyyyyyyyyyyyyyyyyy    yyy yyyyyy yyyyyyy    yyyy    yyyy");
    row(6, kRule, kRuleColours);
    row(20, kRule, kRuleColours);
    // The bracket right after each hex escape also ends it: an escape takes in every hex digit
    // that follows, so a letter from A to F there would change the character.
    row(21,
        " [\x1A] Next Page   [\x1B] Previous Page    [\x19] Next User         [\x18] Previous User",
        " gcgggggggggggggggcggggggggggggggggggggcgggggggggggggggggggggcggggggggggggggggg");
    row(22,
        " [C] Conference  [S] Search For User  [G] Goto User Number  [R] Repair",
        " gcgggggggggggggggcggggggggggggggggggggcgggggggggggggggggggggcgggggggg");
    row(23,
        " [N] Network     [Q] Quit",
        " gcgggggggggggggggcgggggg");
    // clang-format on
    return picture;
}

// Replaces a whole row of the picture, text and colours together. Rows count from 1, so the first
// table row is 7 and the last, the thirteenth, is 19.
void setRow(ScreenPicture& picture, int row, std::string text, std::string colours) {
    picture.rows[row - 1] = std::move(text);
    picture.colours[row - 1] = std::move(colours);
}

// Builds one user's settings record. The first entry belongs to the first conference, and the
// file-area words are all zero. Both counts should match the board the record is put on.
UserSettings settingsWith(std::vector<ConferenceEntry> entries, std::int64_t fileAreas) {
    UserSettings settings;
    settings.entries = ConferenceEntries(entries);
    settings.fileAreaWords.assign(fileAreas, 0);
    return settings;
}

// Three users and four conferences that between them show both answers in the Queued, Pvt and
// Access columns, and both local and named networks. Tests that change the number of conferences
// also replace the settings, so that the record has an entry for each.
BoardPlan smallBoard() {
    BoardPlan board;
    board.users = {{"Marta Quill", "03-14-94"}, {"Olek Brandt", "12-01-93"}, {"Ines Varga", ""}};
    board.conferences = {
        {.name = "Main Board", .highMessage = 1520},
        {.name = "Sysop Lounge", .isPrivate = 1, .highMessage = 88},
        {.name = "FidoNet Netmail",
         .networkFlag = 1,
         .networkName = "FidoNet",
         .highMessage = 40213},
        {.name = "Programmers Corner", .networkFlag = 2, .isPrivate = 1, .networkName = "RelayNet"},
    };
    board.fileAreaCount = 2;
    // Only user 1 gets a record. An entry's first three values are the Queued, Access and Last
    // columns: {1, 0, 1498, 0} is drawn as Yes, No and 1498. The fourth is not on this screen, so
    // the 7 in the third entry appears nowhere in the picture.
    board.settings = {settingsWith({{1, 0, 1498, 0}, {0, 1, 80, 0}, {1, 0, 40000, 7}, {}}, 2)};
    return board;
}

TEST(AccountScreen, FirstScreenOfABoard) {
    ProgramHarness run(smallBoard());
    run.start();

    ScreenPicture picture = accountFrame(kStart);
    // clang-format off
    //      1         2         3         4         5         6         7         8
    //      12345678901234567890123456789012345678901234567890123456789012345678901234567890
    setRow(picture, 3,
           " Account Number 1 of 3 : Marta Quill                      [Last Call: 03-14-94]",
           " wwwwwwwwwwwwwwcccwwcccwwccccccccccc                     wwwwwwwwwwwwwmmmmmmmmw");
    setRow(picture, 7,
           " 0000 Yes    Main Board                No  No     Local      1520    1498",
           "ddddd www    dddddddddd                ww  dd     wwwww      dddd    wwww");
    setRow(picture, 8,
           " 0001 No     Sysop Lounge              Yes Yes    Local      88      80",
           "ddddd ww     dddddddddddd              www ddd    wwwww      dd      ww");
    setRow(picture, 9,
           " 0002 Yes    FidoNet Netmail           No  No     FidoNet    40213   40000",
           "ddddd www    ddddddddddddddd           ww  dd     wwwwwww    ddddd   wwwww");
    setRow(picture, 10,
           " 0003 No     Programmers Corner        Yes No     RelayNet   0       0",
           "ddddd ww     dddddddddddddddddd        www dd     wwwwwwww   d       w");
    // clang-format on
    EXPECT_TRUE(testing::screenMatches(run.backend.lastFrame, picture))
        << testing::screenDump(run.backend.lastFrame, picture.legend);

    // The cursor stands below the last row printed; commands print in the colour left.
    EXPECT_EQ(run.screen().cursorRow(), 11);
    // Four rows from row 7 end on row 10, and the last line end takes the cursor to the start of
    // row 11.
    EXPECT_EQ(run.screen().cursorColumn(), 1);
    EXPECT_EQ(run.screen().attribute(), kWhite);
    EXPECT_EQ(run.session.rowCounter, 4);
    EXPECT_EQ(run.session.shownUserName, "Marta Quill");
}

TEST(AccountScreen, BoardWithoutConferences) {
    BoardPlan board;
    board.users = {{"Solo Operator", "07-04-94"}};
    ProgramHarness run(board);
    run.start();

    ScreenPicture picture = accountFrame(kStart);
    // clang-format off
    //      1         2         3         4         5         6         7         8
    //      12345678901234567890123456789012345678901234567890123456789012345678901234567890
    setRow(picture, 3,
           " Account Number 1 of 1 : Solo Operator                    [Last Call: 07-04-94]",
           " wwwwwwwwwwwwwwcccwwcccwwccccccccccccc                   wwwwwwwwwwwwwmmmmmmmmw");
    // clang-format on
    EXPECT_TRUE(testing::screenMatches(run.backend.lastFrame, picture))
        << testing::screenDump(run.backend.lastFrame, picture.legend);
    // With no table row to print, the cursor and the colour are those the menu left: row 24, just
    // under its last line, in green. This also pins the order of drawing, the menu before the
    // table.
    EXPECT_EQ(run.screen().attribute(), kGreen);
    EXPECT_EQ(run.screen().cursorRow(), 24);
    EXPECT_EQ(run.screen().cursorColumn(), 1);
    EXPECT_EQ(run.session.rowCounter, 0);
}

// A page holds 13 conferences, so 15 make a second page of two, 14 and 15. The screen numbers them
// from 0, so they appear as 0013 and 0014.
TEST(AccountScreen, SecondPageIsClearedInTheColourLeftByTheFirst) {
    BoardPlan board = smallBoard();
    for (int i = 5; i <= 15; ++i)
        board.conferences.push_back({.name = "Echo " + std::to_string(i)});
    // Index 13 is the fourteenth conference and takes the place of "Echo 14"; its settings are
    // entry(14), because entries count from 1.
    board.conferences[13] = {
        .name = "Regional Chat", .networkFlag = 1, .networkName = "FidoNet", .highMessage = 612};
    board.settings = {testing::emptySettings(15, 2)};
    board.settings[0].entry(14) = {1, 1, 600, 0};
    ProgramHarness run(board);
    run.start({key::extended(key::kRight)});

    ASSERT_EQ(run.session.page, (PageWindow{14, 15}));
    ScreenPicture picture = accountFrame(kWhite);
    // clang-format off
    //      1         2         3         4         5         6         7         8
    //      12345678901234567890123456789012345678901234567890123456789012345678901234567890
    setRow(picture, 3,
           " Account Number 1 of 3 : Marta Quill                      [Last Call: 03-14-94]",
           " wwwwwwwwwwwwwwcccwwcccwwccccccccccc                     wwwwwwwwwwwwwmmmmmmmmw");
    setRow(picture, 7,
           " 0013 Yes    Regional Chat             No  Yes    FidoNet    612     600",
           "ddddd www    ddddddddddddd             ww  ddd    wwwwwww    ddd     www");
    setRow(picture, 8,
           " 0014 No     Echo 15                   No  No     Local      0       0",
           "ddddd ww     ddddddd                   ww  dd     wwwww      d       w");
    // clang-format on
    EXPECT_TRUE(testing::screenMatches(run.backend.lastFrame, picture))
        << testing::screenDump(run.backend.lastFrame, picture.legend);
    EXPECT_EQ(run.session.rowCounter, 2);
}

// A full page ends on row 19; its line ends move down without scrolling, so the rule and the
// menu below stay where the frame put them.
TEST(AccountScreen, FullPageEndsAboveTheBottomRule) {
    BoardPlan board = smallBoard();
    // Keeps the four conferences of the small board and adds nine, for exactly the 13 rows from 7
    // to 19.
    board.conferences.resize(13, {.name = "Echo", .highMessage = 5});
    board.settings = {testing::emptySettings(13, 2)};
    ProgramHarness run(board);
    run.start();

    const Screen& screen = run.backend.lastFrame;
    const ScreenPicture frame = accountFrame(kStart);
    for (int row : {1, 4, 5, 6, 20, 21, 22, 23}) {
        EXPECT_TRUE(testing::rowIs(screen, row, frame.rows[row - 1]));
    }
    EXPECT_TRUE(testing::rowIs(
        screen, 19, " 0012 No     Echo                      No  No     Local      5       0"));
    EXPECT_TRUE(testing::rowIs(screen, 24, ""));
    // The line end after row 19 puts the cursor on the rule itself. Had it scrolled, the rows
    // checked above would each stand one higher.
    EXPECT_EQ(screen.cursorRow(), 20);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(run.session.rowCounter, 13);
}

// The last page of a board of 10,001 conferences, shown to user 12 of 345, whose fields test
// every cut, pad and sign of the row and user line.
TEST(AccountScreen, FieldEdgeCases) {
    // The table fields are cut at fixed widths: 25 characters of the description and 10 of the
    // network name. The name on the user line gets what the numbers before it leave up to column
    // 57: after "12 of 345" it starts in column 29, so 29 of its 31 bytes are shown.
    BoardPlan board;
    board.users.assign(345, UserPlan{"Someone Else", "01-01-94"});
    board.users[11] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "1-2-94"};  // 31 bytes, no NUL
    board.conferences.resize(10001);
    board.conferences[9997] = {.name = "Thirty Characters Of Description",
                               .networkFlag = 1,
                               .networkName = "InterLinkNet",
                               .highMessage = -1};
    // The network name begins with a NUL, so Local is expected although the flag is not zero and
    // old bytes follow. The s suffix keeps those bytes; a plain literal would end at the NUL.
    board.conferences[9998] = {.name = "Left Over Network",
                               .networkFlag = 3,
                               .networkName = "\0OldNet"s,
                               .highMessage = 2'000'000};
    board.conferences[10000] = {.name = "The Last One", .isPrivate = 1, .highMessage = 10'000'000};
    board.settings.assign(12, testing::emptySettings(10001, 0));
    board.settings[11].entry(9998) = {1, 1, 12'345'678, 0};
    board.settings[11].entry(9999) = {0, 0, -5, 0};
    // The values -1 and 2 are both drawn as Yes, as 1 is. Eight digits fill the High column, so
    // the two numbers of this row stand together without a gap.
    board.settings[11].entry(10001) = {-1, 2, 10'000'000, 0};

    ProgramHarness run(board);
    run.start();
    run.session.currentUser = 12;
    // Left from the first page goes round to the last. Pages start at 1, 14, 27 and so on; 769
    // full pages cover 9,997 conferences, which leaves 9998 to 10001.
    run.resume(ReEntry::FirstPageAndReload, {key::extended(key::kLeft)});
    ASSERT_EQ(run.session.page, (PageWindow{9998, 10001}));

    ScreenPicture picture = accountFrame(kWhite);
    // clang-format off
    //      1         2         3         4         5         6         7         8
    //      12345678901234567890123456789012345678901234567890123456789012345678901234567890
    setRow(picture, 3,
           " Account Number 12 of 345 : ABCDEFGHIJKLMNOPQRSTUVWXYZ012 [Last Call: 1-2-94\0\0]"s,
           " wwwwwwwwwwwwwwccccwwcccccwwcccccccccccccccccccccccccccccwwwwwwwwwwwwwmmmmmmmmw");
    setRow(picture, 7,
           " 9997 Yes    Thirty Characters Of Desc No  Yes    InterLinkN -1      12345678",
           "ddddd www    ddddddddddddddddddddddddd ww  ddd    wwwwwwwwww dd      wwwwwwww");
    setRow(picture, 8,
           " 9998 No     Left Over Network         No  No     Local      2000000 -5",
           "ddddd ww     ddddddddddddddddd         ww  dd     wwwww      ddddddd ww");
    setRow(picture, 9,
           " 9999 No                               No  No     Local      0       0",
           "ddddd ww                               ww  dd     wwwww      d       w");
    setRow(picture, 10,
           " 10000Yes    The Last One              Yes Yes    Local      1000000010000000",
           "ddddddwww    dddddddddddd              www ddd    wwwww      ddddddddwwwwwwww");
    // clang-format on
    EXPECT_TRUE(testing::screenMatches(run.backend.lastFrame, picture))
        << testing::screenDump(run.backend.lastFrame, picture.legend);
    // The cut is made for the screen only: the session keeps all 31 bytes of the name.
    EXPECT_EQ(run.session.shownUserName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
}

// What the screen shows of the files comes from a fresh read at every redraw, the settings too,
// with only the operator's pending changes laid over them.
TEST(AccountScreen, RecordsAreReadAfreshAtEveryRedraw) {
    BoardPlan board = smallBoard();
    ProgramHarness run(board);
    run.start();

    BoardPlan changed = board;
    changed.users[0].name = "Marta Quill-Hart";
    changed.conferences[0].name = "Main Board (renamed)";
    changed.conferences[0].highMessage = 1600;
    changed.settings[0].entry(1).lastRead = 1;
    // The files are rewritten under the running session, which still holds what it loaded at the
    // start; only a fresh read can show the new values.
    testing::writeBoardFiles(changed, run.board.dataPath());
    run.session.settings.entry(3).lastRead = 99;  // a copy only: drawn as the file holds it
    // A pending change does show: the file has 80 for entry 2, and row 8 must read 86.
    run.session.pending.set(2, EntryField::LastRead, {0, 0, 86, 0}, run.session.settings.entry(2));

    run.resume(ReEntry::Redraw);
    const Screen& screen = run.backend.lastFrame;
    EXPECT_TRUE(fieldIs(screen, 3, 26, "Marta Quill-Hart", colour(11, 0)));
    EXPECT_TRUE(fieldIs(screen, 7, 14, "Main Board (renamed)", colour(3, 0)));
    EXPECT_TRUE(fieldIs(screen, 7, 62, "1600", colour(3, 0)));
    EXPECT_TRUE(fieldIs(screen, 7, 70, "1", kWhite));
    EXPECT_TRUE(fieldIs(screen, 8, 70, "86", kWhite));
    EXPECT_TRUE(
        fieldIs(screen, 9, 70, std::to_string(board.settings[0].entry(3).lastRead), kWhite));
    EXPECT_EQ(run.session.shownUserName, "Marta Quill-Hart");
    EXPECT_EQ(run.session.conference(1).name, "Main Board");  // the table is start-up's
}

// A user beyond the end of USERS.DAT (none at all here) reads as zeros: an empty name and a
// last-call text of eight NUL bytes.
TEST(AccountScreen, UserRecordOfZeros) {
    BoardPlan board;
    board.conferences = {{.name = "Main Board"}};
    ProgramHarness run(board);
    run.start();
    const Screen& screen = run.backend.lastFrame;
    // The name is padded to column 57 even when empty: 25 columns of text before it, then 32
    // spaces. The board has no users, yet the number shown is still 1.
    EXPECT_TRUE(testing::rowIs(screen, 3,
                               " Account Number 1 of 0 : " + std::string(32, ' ') +
                                   " [Last Call: " + std::string(8, '\0') + "]"));
    EXPECT_TRUE(fieldIs(screen, 3, 71, std::string(8, '\0'), colour(13, 0)));
    EXPECT_EQ(run.session.shownUserName, "");
}

TEST(AccountScreen, ClosesAFileLeftOnTheSettingsHandle) {
    ProgramHarness run(smallBoard());
    run.start();
    // Handle 2 is left open on USERS.SUP, as an interrupted command could leave it. The redraw
    // must close that handle and still end with the user and conference files open.
    run.session.files.openFile(run.board.dataFile("USERS.SUP"), FileMode::Binary, 2);
    run.resume(ReEntry::Redraw);
    EXPECT_FALSE(run.session.files.isOpen(2));
    EXPECT_TRUE(run.session.files.isOpen(kUsersFile));
    EXPECT_TRUE(run.session.files.isOpen(kConferencesFile));
}

}  // namespace
}  // namespace veldor
