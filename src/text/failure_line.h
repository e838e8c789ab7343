#pragma once
// The one line on standard error that says why a run failed, in the form every failure takes,
// on the screen (after its run-time error report, once the terminal is restored) and in the
// modes for scripts: "veldor: FILE: reason" for a failure met on a file, with the system's
// reason ("veldor: /srv/bbs/data/USERS.SUP: Permission denied"), or "veldor: reason" for one
// that involves no file ("veldor: Out of memory"). The words are made here, without I/O;
// complainOf writes them through complain (system/program_end.h).

#include <string>
#include <string_view>

#include "system/program_end.h"

namespace veldor {

// "FILE: reason" for a failure met on a file (the system's reason, or the tool's message when
// the system gave none), the message alone for any other. A control byte of the file's name
// (which line 2 of a configuration file may hold) comes out as the glyph the screen shows for
// it, so that none reaches a terminal as a control byte.
std::string failureMessage(const ProgramEnd& end);

// A file's name as a failure line shows it: a name in UTF-8 reads as itself, but nothing in it
// reaches the terminal as a control: a control byte (C0 or DEL) comes out as the glyph the screen
// shows for it, a byte that is no part of a UTF-8 character (a name in code page 437, or a raw
// C1 byte such as 0x9B, which some terminals take as the start of a control sequence) as its
// code page 437 glyph too, and a C1 or bidirectional control character written in UTF-8 as
// U+FFFD.
std::string shownFileName(std::string_view name);

// Writes the failure line of `end` (complain), then its advice, where it has one, on a line of
// its own in the same form ("veldor: line 2 of VELDOR.CFG ...").
void complainOf(const ProgramEnd& end);

}  // namespace veldor
