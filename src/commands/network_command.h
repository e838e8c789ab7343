#pragma once
// The Network command (N): lists the networks MCONF.DAT names, asks for one, then whether to
// turn its conferences on (with a pointer offset and whether to grant private access) or off
// for the current user. Each conference of the network is changed by its own read-modify-write
// of the user's record under the exclusive lock, shown as it goes; one wait for the disk after
// the last. Returns ReloadAndRedraw after a pass, Redraw when abandoned (nothing written).

#include "session/re_entry.h"
#include "session/session.h"

namespace veldor {

ReEntry networkCommand(Session& session);

}  // namespace veldor
