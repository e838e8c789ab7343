#include "screen/account_screen.h"

#include <array>
#include <string>
#include <string_view>

#include "data/host_records.h"

namespace veldor {
namespace {

// The handle USERS.SUP is opened under while it is read or written.
constexpr int kSettingsHandle = 2;

// Screen rows of the fixed parts.
constexpr int kTitleRow = 1;
constexpr int kUserRow = 3;
constexpr int kLastCallColumn = 58;
constexpr int kTopRuleRow = 4;
constexpr int kHeadingRow = 5;
constexpr int kHeadingRuleRow = 6;  // table row n is drawn on row kHeadingRuleRow + n
constexpr int kBottomRuleRow = 20;
constexpr int kMenuRow = 21;
constexpr std::size_t kMenuItemsPerRow = 4;
// The columns the items of a menu row start in. Each item is filled with blanks up to the start
// of the next; the last of the first row up to the screen's last column, the last of the other
// rows not at all.
constexpr std::array<int, kMenuItemsPerRow> kMenuColumns = {2, 18, 39, 61};
constexpr int kFirstMenuRowEnd = 80;
// "[", the key's glyph, then the label.
constexpr int kMenuKeyWidth = 2;
// The notices: of the shown record, beside the user line; of the whole board, below the menu,
// where a dialog starts and pushes it up with the screen.
constexpr int kRecordNoticeRow = 2;
constexpr int kBoardNoticeRow = 24;
// A notice ends before the last column, so that it never wraps onto the next row.
constexpr std::size_t kNoticeWidth = 78;

constexpr int kRuleColour = 12;
constexpr int kHeadingColour = 14;
constexpr int kLabelColour = 15;
constexpr int kValueColour = 11;
constexpr int kLastCallColour = 13;
constexpr int kMenuColour = 10;
constexpr int kMenuKeyColour = 11;
constexpr int kDimColumnColour = 3;
constexpr int kBrightColumnColour = 15;
constexpr int kNoticeColour = 14;

// Each limit leaves one blank before the next column: a description from column 14 ends at 38 with
// Pvt at 40, and a network name from column 51 ends at 60 with High at 62.
constexpr std::size_t kDescriptionShown = 25;
constexpr std::size_t kNetworkShown = 10;

// Prints in the colour in force, so callers set theirs first.
void printAt(Console& console, int row, int column, std::string_view text, LineEnd lineEnd) {
    console.placeCursor(row, column);
    console.printText(text, lineEnd);
}

void drawTitleBar(Console& console) {
    console.setColour(0, 3);
    printAt(console, kTitleRow, 1, " Halvetor v2.0 ", LineEnd::No);
    console.setColour(0, 15);
    console.printText(" Ostrevin Software ", LineEnd::Yes);
}

void drawUserLine(Session& session) {
    Console& console = session.console;
    const UserRecord user =
        decodeUserRecord(readHostRecord(session.files, kUsersFile, session.currentUser));
    session.shownUserName = user.name;

    console.setColour(kLabelColour, 0);
    // The label and "of" carry no blanks of their own, so the spacing around both numbers is
    // whatever printNumber writes.
    printAt(console, kUserRow, 2, "Account Number", LineEnd::No);
    console.setColour(kValueColour, 0);
    console.printNumber(static_cast<double>(session.currentUser), LineEnd::No);
    console.setColour(kLabelColour, 0);
    console.printText("of", LineEnd::No);
    console.setColour(kValueColour, 0);
    console.printNumber(static_cast<double>(session.userCount), LineEnd::No);
    console.setColour(kLabelColour, 0);
    console.printText(": ", LineEnd::No);
    console.setColour(kValueColour, 0);
    console.printText(user.name, LineEnd::Yes);

    // Drawn after the name, so a long name loses its tail from column 58 on.
    console.setColour(kLabelColour, 0);
    printAt(console, kUserRow, kLastCallColumn, " [Last Call: ", LineEnd::No);
    console.setColour(kLastCallColour, 0);
    console.printText(user.lastCall, LineEnd::No);
    console.setColour(kLabelColour, 0);
    console.printText("]", LineEnd::Yes);
}

void drawRule(Console& console, int row) {
    console.setColour(kRuleColour, 0);
    // Covers columns 2 to 79.
    printAt(console, row, 2, std::string(78, '='), LineEnd::Yes);
}

void drawHeadings(Console& console) {
    struct Heading {
        int column;
        std::string_view text;
    };
    // These columns must match those in drawTableRow. Conf stands at 2 although its field starts
    // at 1, because the number text begins with a blank.
    static constexpr std::array<Heading, 8> kHeadings{{
        {2, "Conf"},
        {7, "Queued"},
        {14, "Conference Description"},
        {40, "Pvt"},
        {44, "Access"},
        {51, "Network"},
        {62, "High"},
        {70, "Last"},
    }};
    console.setColour(kHeadingColour, 0);
    for (const Heading& heading : kHeadings) {
        printAt(console, kHeadingRow, heading.column, heading.text, LineEnd::Yes);
    }
}

void drawMenu(Console& console, std::span<const MenuItem> menu) {
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const std::size_t column = i % kMenuItemsPerRow;
        const int row = kMenuRow + static_cast<int>(i / kMenuItemsPerRow);
        if (column == 0) console.placeCursor(row, kMenuColumns[0]);
        const bool lastOfRow = column + 1 == kMenuItemsPerRow || i + 1 == menu.size();
        // The first row ends without a line end, the others with one.
        const LineEnd lineEnd = lastOfRow && row != kMenuRow ? LineEnd::Yes : LineEnd::No;
        int end = 0;  // where the item's blanks end: none after the last of a later row
        if (!lastOfRow) {
            end = kMenuColumns[column + 1];
        } else if (row == kMenuRow) {
            end = kFirstMenuRowEnd;
        }
        std::string label(menu[i].label);
        const int labelEnd = kMenuColumns[column] + kMenuKeyWidth + static_cast<int>(label.size());
        if (end > labelEnd) label.append(static_cast<std::size_t>(end - labelEnd), ' ');
        console.setColour(kMenuColour);
        console.printText("[", LineEnd::No);
        console.setColour(kMenuKeyColour);
        console.printText(std::string_view(&menu[i].glyph, 1), LineEnd::No);
        console.setColour(kMenuColour);
        console.printText(label, lineEnd);
    }
}

// " 0000" for index 1; five or more digits are written in full.
std::string conferenceNumberText(std::int64_t conferenceIndex) {
    std::string digits = std::to_string(conferenceIndex - 1);
    // Index 14 gives "13", gets two zeros and becomes " 0013". The test also keeps the unsigned 4
    // - size from wrapping round for longer numbers.
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return " " + digits;
}

// Any value other than zero counts as Yes, negative ones included.
std::string_view yesNo(std::int64_t value) {
    return value == 0 ? "No" : "Yes";
}

void drawTableRow(Session& session, std::int64_t conferenceIndex) {
    Console& console = session.console;
    // Counted before use, so the first row lands on row 7, just under the heading rule. On the
    // page 14 to 26, conference 14 is drawn there too.
    ++session.rowCounter;
    const int row = kHeadingRuleRow + session.rowCounter;
    const ConferenceRecord conference =
        decodeConferenceRecord(readHostRecord(session.files, kConferencesFile, conferenceIndex));
    const ConferenceEntry& entry = session.settings.entry(conferenceIndex);

    // Each field is placed by its own column, so a short text never shifts the next one. The
    // numbers are not clipped: one that runs too far is partly overwritten by the field drawn
    // after it.
    const auto field = [&](int column, int colour, std::string_view text) {
        console.setColour(colour, 0);
        printAt(console, row, column, text, LineEnd::Yes);
    };
    field(1, kDimColumnColour, conferenceNumberText(conferenceIndex));
    field(7, kBrightColumnColour, yesNo(entry.queued));
    // A name shorter than the limit is shown whole, since substr stops at the end of the text.
    field(14, kDimColumnColour, std::string_view(conference.name).substr(0, kDescriptionShown));
    field(40, kBrightColumnColour, yesNo(conference.isPrivate));
    field(44, kDimColumnColour, yesNo(entry.access));
    field(51, kBrightColumnColour,
          conference.networkNameEmpty
              ? std::string_view("Local")
              : std::string_view(conference.networkName).substr(0, kNetworkShown));
    field(62, kDimColumnColour, std::to_string(conference.highMessage));
    field(70, kBrightColumnColour, std::to_string(entry.lastRead));
}

// The last part of a path: the file's name as it stands in its directory.
std::string_view lastPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void drawNotice(Console& console, int row, std::string text) {
    if (text.size() > kNoticeWidth) text.resize(kNoticeWidth);
    console.setColour(kNoticeColour, 0);
    printAt(console, row, 2, text, LineEnd::No);
}

// The row below the menu: the message line while there is one (until the next key), else the
// notice of a board shown read-only.
void drawBoardNotice(Session& session) {
    if (!session.messageLine.empty()) {
        drawNotice(session.console, kBoardNoticeRow, session.messageLine);
    } else if (!session.settingsWriteRefusal.empty()) {
        drawNotice(session.console, kBoardNoticeRow,
                   std::string(lastPart(session.boardFiles.settings)) + " may not be written (" +
                       session.settingsWriteRefusal + "): the board is shown read-only");
    }
}

void drawNotices(Session& session) {
    if (session.shownRecordInUse) {
        drawNotice(session.console, kRecordNoticeRow,
                   "This user's record is in use by another program: it will be read again");
    }
    drawBoardNotice(session);
}

}  // namespace

void clearMessageLine(Session& session) {
    session.messageLine.clear();
    Screen& screen = session.console.screen();
    const int row = screen.cursorRow(), column = screen.cursorColumn();
    const int foreground = screen.foreground(), background = screen.background();
    drawNotice(session.console, kBoardNoticeRow, std::string(kNoticeWidth, ' '));
    drawBoardNotice(session);
    session.console.setColour(foreground, background);
    screen.setCursor(row, column);
}

void drawAccountScreen(Session& session, std::span<const MenuItem> menu) {
    Console& console = session.console;
    session.rowCounter = 0;
    if (session.files.isOpen(kSettingsHandle)) session.files.closeFile(kSettingsHandle);
    console.clearScreen();
    drawTitleBar(console);
    drawUserLine(session);
    // Before the rules, the menu and the rows, which leave the colour in force as they always do.
    drawNotices(session);
    drawRule(console, kTopRuleRow);
    drawHeadings(console);
    drawRule(console, kHeadingRuleRow);
    drawRule(console, kBottomRuleRow);
    drawMenu(console, menu);
    for (std::int64_t c = session.page.first; c <= session.page.last; ++c) {
        drawTableRow(session, c);
    }
}

}  // namespace veldor
