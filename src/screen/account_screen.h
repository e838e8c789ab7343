#pragma once
// The account screen: title bar, user line, one page of the conference table and the menu,
// drawn from scratch from the session state and the records read afresh from USERS.DAT and
// MCONF.DAT. The colour left in force is 15 on 0 after at least one row, else 10 on 0.

#include <span>
#include <string_view>

#include "session/session.h"

namespace veldor {

// One item of the menu below the table: "[", the key's glyph, then the label, whose trailing
// blanks line the next item up. The items are laid out four to a row from row 21.
struct MenuItem {
    char glyph = ' ';  // code page 437: a letter, or an arrow for an arrow key
    std::string_view label;
};

// Draws the screen for currentUser and the page shown, with the UserSettings held in memory,
// and the menu's items in order. Closes handle 2 first if a file is still open there. Counts
// the table rows in rowCounter from 0, each drawn on row 6 + rowCounter, so what a command
// left there does not matter. Remembers the user's name text in shownUserName. A failed read
// ends the program.
// The message line, when there is one (Session::messageLine), stands on row 24 below the menu
// in 12 on 0; the cursor and the colour in force are then as the drawing of the table left them.
void drawAccountScreen(Session& session, std::span<const MenuItem> menu);

// Blanks the message line on the screen and forgets it: the next key has come. The cursor and
// the colour in force stay as they were.
void clearMessageLine(Session& session);

}  // namespace veldor
