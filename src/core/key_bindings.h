#pragma once
// The account screen's keys: for each, the command it runs, whether that command writes
// USERS.SUP, and the item the menu below the table shows for it. The one table drives both the
// command loop's dispatch and the menu, in the menu's order.

#include <span>

#include "console/keys.h"
#include "screen/account_screen.h"
#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

enum class Writes { Nothing, Settings };

struct KeyBinding {
    Key key;  // an ordinary letter is matched in either case
    MenuItem menu;
    ReEntry (*command)(Session&);
    Writes writes;  // Settings: the command runs without the watch on the shown files
};

// The binding of `key`, or null for a key that does nothing here.
const KeyBinding* bindingFor(Key key);

// The menu's items, one for each binding, in the table's order.
std::span<const MenuItem> accountMenu();

// Every binding, in the menu's order.
std::span<const KeyBinding> keyBindings();

}  // namespace veldor
