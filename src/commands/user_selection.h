#pragma once
// Changing the user shown: by number (G), by name (S), next (Down) and previous (Up).

#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

ReEntry gotoUserCommand(Session& session);
ReEntry searchUserCommand(Session& session);
ReEntry nextUserCommand(Session& session);
ReEntry previousUserCommand(Session& session);

}  // namespace veldor
