#pragma once
// Changing the user shown: by number (G), by name (S), next (Down) and previous (Up). G and S
// return FirstPageAndReload for the user chosen, Redraw when abandoned or nothing matches; Down
// and Up wrap around, load the user's settings and put the first page up themselves, and
// return Redraw.

#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

ReEntry gotoUserCommand(Session& session);
ReEntry searchUserCommand(Session& session);
ReEntry nextUserCommand(Session& session);
ReEntry previousUserCommand(Session& session);

}  // namespace veldor
