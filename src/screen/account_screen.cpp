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
constexpr int kMessageRow = 24;
constexpr std::size_t kMenuItemsPerRow = 4;

constexpr int kRuleColour = 12;
constexpr int kHeadingColour = 14;
constexpr int kLabelColour = 15;
constexpr int kValueColour = 11;
constexpr int kLastCallColour = 13;
constexpr int kMenuColour = 10;
constexpr int kMenuKeyColour = 11;
constexpr int kDimColumnColour = 3;
constexpr int kBrightColumnColour = 15;
constexpr int kMessageColour = 12;

constexpr std::size_t kDescriptionShown = 25;
constexpr std::size_t kNetworkShown = 10;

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
    printAt(console, row, 2, std::string(78, '='), LineEnd::Yes);
}

void drawHeadings(Console& console) {
    struct Heading {
        int column;
        std::string_view text;
    };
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
        if (column == 0) console.placeCursor(row, 2);
        const bool lastOfRow = column + 1 == kMenuItemsPerRow || i + 1 == menu.size();
        // The first row ends without a line end, the others with one.
        const LineEnd lineEnd = lastOfRow && row != kMenuRow ? LineEnd::Yes : LineEnd::No;
        console.setColour(kMenuColour);
        console.printText("[", LineEnd::No);
        console.setColour(kMenuKeyColour);
        console.printText(std::string_view(&menu[i].glyph, 1), LineEnd::No);
        console.setColour(kMenuColour);
        console.printText(menu[i].label, lineEnd);
    }
}

// " 0000" for index 1; five or more digits are written in full.
std::string conferenceNumberText(std::int64_t conferenceIndex) {
    std::string digits = std::to_string(conferenceIndex - 1);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return " " + digits;
}

std::string_view yesNo(std::int64_t value) {
    return value == 0 ? "No" : "Yes";
}

void drawTableRow(Session& session, std::int64_t conferenceIndex) {
    Console& console = session.console;
    ++session.rowCounter;
    const int row = kHeadingRuleRow + session.rowCounter;
    const ConferenceRecord conference =
        decodeConferenceRecord(readHostRecord(session.files, kConferencesFile, conferenceIndex));
    const ConferenceEntry& entry = session.settings.entry(conferenceIndex);

    const auto field = [&](int column, int colour, std::string_view text) {
        console.setColour(colour, 0);
        printAt(console, row, column, text, LineEnd::Yes);
    };
    field(1, kDimColumnColour, conferenceNumberText(conferenceIndex));
    field(7, kBrightColumnColour, yesNo(entry.queued));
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

// Prints `text` from column 1 of the message row without a line end (one there would scroll the
// screen), leaving the cursor and the colour in force as they were.
void printMessageRow(Console& console, int colour, std::string_view text) {
    Screen& screen = console.screen();
    const int row = screen.cursorRow(), column = screen.cursorColumn();
    const int foreground = screen.foreground(), background = screen.background();
    console.setColour(colour, 0);
    printAt(console, kMessageRow, 1, text, LineEnd::No);
    console.setColour(foreground, background);
    screen.setCursor(row, column);
}

}  // namespace

void clearMessageLine(Session& session) {
    session.messageLine.clear();
    printMessageRow(session.console, kMessageColour, std::string(kScreenColumns, ' '));
}

void drawAccountScreen(Session& session, std::span<const MenuItem> menu) {
    Console& console = session.console;
    session.rowCounter = 0;
    if (session.files.isOpen(kSettingsHandle)) session.files.closeFile(kSettingsHandle);
    console.clearScreen();
    drawTitleBar(console);
    drawUserLine(session);
    drawRule(console, kTopRuleRow);
    drawHeadings(console);
    drawRule(console, kHeadingRuleRow);
    drawRule(console, kBottomRuleRow);
    drawMenu(console, menu);
    for (std::int64_t c = session.page.first; c <= session.page.last; ++c) {
        drawTableRow(session, c);
    }
    if (!session.messageLine.empty()) {
        printMessageRow(console, kMessageColour, " " + session.messageLine);
    }
}

}  // namespace veldor
