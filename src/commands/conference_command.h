#pragma once
// The Conference command (C): asks for a conference number, then whether it is queued, the new
// last-message-read pointer (refused above the conference's highest message) and, for a
// private conference, whether the user may enter it. The queue answer is a pending change at
// once; a completed dialog writes every pending change into the user's record under its
// exclusive lock. Returns Redraw on every path, written or abandoned.

#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

ReEntry conferenceCommand(Session& session);

}  // namespace veldor
