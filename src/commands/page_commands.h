#pragma once
// The page turns (Right, Left): the next or previous page of the conference table, wrapping
// around at either end. They move the window alone and return Redraw: nothing is read again
// but the shown records.

#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

ReEntry nextPageCommand(Session& session);
ReEntry previousPageCommand(Session& session);

}  // namespace veldor
