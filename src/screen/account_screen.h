#pragma once
// The account screen: title bar, user line, one page of the conference table and the menu,
// drawn from scratch from the session state and the records read afresh from USERS.DAT and
// MCONF.DAT. The colour left in force is 15 on 0 after at least one row, else 10 on 0.

#include "core/session.h"

namespace veldor {

void drawAccountScreen(Session& session);

}  // namespace veldor
