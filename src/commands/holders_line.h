#pragma once
// The line a dialog that writes USERS.SUP shows before its first question when other programs
// hold the file open: which they are, and that a caller online may undo the change (a program
// that keeps a caller's record in memory, as the board under a DOS emulator that passes no
// record locks does, may write it back over it). The dialog goes on either way.

#include "session/session.h"

namespace veldor {

// Looks for the other programs that hold the board's USERS.SUP open (one scan of /proc) and,
// when there are any, prints the warning on the cursor's row, every byte as its glyph, and a
// line end; the colour in force afterwards is the one before. Nothing when there are none, or
// when /proc cannot be read.
void showHoldersOfSettings(Session& session);

}  // namespace veldor
