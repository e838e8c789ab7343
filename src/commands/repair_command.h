/*
 * Declares a command that takes the session and returns its re-entry.
 */
#pragma once

#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

ReEntry repairCommand(Session& session);

}  // namespace veldor
