#pragma once
// How a message shows a text that came from a file, so that no byte of it acts on the terminal.

#include <string>
#include <string_view>

namespace veldor {

// A text from a file as a message may show it: a control byte as the glyph the screen shows for
// it, but NUL as "\0" (its glyph is a blank); a byte that is not UTF-8, a C1 control and a
// bidirectional control as U+FFFD; and no more than 60 characters ("..." after them).
std::string shownValue(std::string_view text);

}  // namespace veldor
