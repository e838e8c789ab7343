#pragma once
// The Repair command (R): after an answer that reads yes, every conference entry of the
// current user's record is set to zero, the file-area words kept as the file holds them, and
// the command returns ReloadAndRedraw; any other answer writes nothing and returns Redraw.

#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

ReEntry repairCommand(Session& session);

}  // namespace veldor
