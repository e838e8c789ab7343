#pragma once
// Changing the user shown: by number (G), by name (S), next (Down) and previous (Up).

#include "core/command_loop.h"

namespace veldor {

ReEntry gotoUserCommand(Session& session);
ReEntry searchUserCommand(Session& session);
ReEntry nextUserCommand(Session& session);
ReEntry previousUserCommand(Session& session);

}  // namespace veldor
