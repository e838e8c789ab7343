#pragma once
// The account screen: title bar, user line, one page of the conference table and the menu,
// drawn from scratch from the session state and the records read afresh from USERS.DAT and
// MCONF.DAT. The colour left in force is 15 on 0 after at least one row, else 10 on 0.

#include <span>
#include <string_view>

#include "session/session.h"

namespace veldor {

// One item of the menu below the table: "[", the key's glyph, then the label. The items are laid
// out four to a row from row 21, in columns 2, 18, 39 and 61.
struct MenuItem {
    char glyph = ' ';  // code page 437: a letter, or an arrow for an arrow key
    std::string_view label;
};

// Draws the screen for currentUser and the page shown, with the UserSettings held in memory,
// and the menu's items in order, and the notices the session holds: on row 2 that the shown
// record was kept locked by another program at its last reading, on row 24 the message line
// (Session::messageLine) while there is one, else that USERS.SUP may not be written. Closes
// handle 2 first if a file is still open there. Counts the table rows in rowCounter from 0, each
// drawn on row 6 + rowCounter, so what a command left there does not matter. Remembers the
// user's name text in shownUserName. A failed read ends the program.
void drawAccountScreen(Session& session, std::span<const MenuItem> menu);

// Forgets the message line and takes it off the screen (row 24 then shows what it would without
// it): the next key has come. The cursor and the colour in force stay as they were.
void clearMessageLine(Session& session);

}  // namespace veldor
