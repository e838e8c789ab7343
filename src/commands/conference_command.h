/*
 * Declares the dialog that changes the current user's settings in one conference.
 */
#pragma once

#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

ReEntry conferenceCommand(Session& session);

}  // namespace veldor
