/*
 * Declares the dialog that turns one network's conferences on or off for the current user.
 */
#pragma once

#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

ReEntry networkCommand(Session& session);

}  // namespace veldor
