#pragma once
// The words that say which other programs hold USERS.SUP open before veldor writes it, and what
// that means: a program that holds a caller's record in memory (the board, under a DOS emulator
// that passes no record locks) may write it back over a change veldor makes to that record.
// Made here without I/O, from the processes system/open_file_holders.h finds.

#include <span>
#include <string>
#include <string_view>

#include "system/open_file_holders.h"

namespace veldor {

// The line for standard error (complain adds "veldor: "), for example
//   dosbox (pid 4242) has data/USERS.SUP open: a caller online may write back over a change to
//   their own record (dosbox passes no record locks); edit users who are not online, with
//   --users, or stop the board
// on one line. The first three holders are named, the rest counted; a name and the file's name
// reach the terminal as shownFileName shows a name (no control byte). The words in brackets
// are there when a holder is a dosbox. `holders` is not empty.
std::string holdersWarning(std::span<const FileHolder> holders, std::string_view settingsFile);

// The same warning as the screen's dialogs show it on a line of their own, in code page 437
// bytes to be shown as glyphs, every byte (a control byte of a name included) as its glyph: a
// leading blank, then for example
//   dosbox (pid 4242) has USERS.SUP open: a caller online may undo your change
// at most `width` bytes: where the whole would not fit, the first holder by its name alone and
// the rest counted ("dosbox and 2 others have"), that name cut short if need be.
std::string holdersScreenLine(std::span<const FileHolder> holders, std::size_t width = 79);

}  // namespace veldor
