#include "commands/user_selection.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "commands/dialog_colours.h"
#include "commands/dialog_values.h"
#include "data/host_records.h"
#include "text/values.h"

namespace veldor {
namespace {

ReEntry selectUser(Session& session, std::int64_t user) {
    session.currentUser = user;
    return ReEntry::FirstPageAndReload;
}

// Opens the prompt on row 24 after one scroll, in the colour the redraw left, and reads a line.
std::string askOnLastRow(Console& console, std::string_view prompt) {
    console.placeCursor(dialog_row::kLast, 2);
    console.printText("", LineEnd::Yes);
    console.printText(prompt, LineEnd::No);
    return console.readLine();
}

// The arrows load the user here and return Redraw, as a page turn does, where G and S return
// FirstPageAndReload: the screen is the same, and Redraw's read of the record just loaded
// finds no pending change to lay over it.
ReEntry showNeighbour(Session& session, std::int64_t user) {
    session.currentUser = user;
    loadUserSettings(session);
    session.page = firstPage(session.conferenceCount);
    return ReEntry::Redraw;
}

}  // namespace

ReEntry gotoUserCommand(Session& session) {
    const double number =
        numericValue(askOnLastRow(session.console, " User Number or [ENTER] to abort: "));
    if (!(number >= 1 && number <= static_cast<double>(session.userCount))) {
        return ReEntry::Redraw;
    }
    // A fraction within the range goes to the nearest user, a tie to the even number; the
    // result stays within 1 to userCount because both ends are whole.
    return selectUser(session, static_cast<std::int64_t>(nearestWhole(number)));
}

ReEntry searchUserCommand(Session& session) {
    const std::string searchText =
        askOnLastRow(session.console, " User Name or [ENTER] to abort: ");
    if (searchText.empty()) return ReEntry::Redraw;
    const std::int64_t found =
        findUserNamed(session.files, kUsersFile, session.userCount, upperCase(searchText));
    if (found == 0) return ReEntry::Redraw;
    return selectUser(session, found);
}

ReEntry nextUserCommand(Session& session) {
    const std::int64_t next = session.currentUser + 1;
    return showNeighbour(session, next > session.userCount ? 1 : next);
}

ReEntry previousUserCommand(Session& session) {
    // With no users at all the current user stays 1: no record below 1 is ever read.
    const std::int64_t previous = session.currentUser - 1;
    return showNeighbour(session,
                         previous >= 1 ? previous : std::max<std::int64_t>(session.userCount, 1));
}

}  // namespace veldor
