#pragma once
// A word typed at a shell, quoted so that a message shows it on one line and exactly: in single
// quotes as it stands ('--users=5') when it holds nothing a terminal would obey, else in the
// shell's own $'...' form with every such byte written as an escape ($'--foo\nbar'), which a
// shell reads back as the same word. Escaped are the control bytes (0 to 31 and 127), the C1
// control characters U+0080 to U+009F, the bidirectional controls U+202A to U+202E and U+2066
// to U+2069 (which would turn the order of the rest of the line), and bytes that are no part of a
// UTF-8 character; in the $'...' form the backslash and the single quote are escaped too.

#include <string>
#include <string_view>

namespace veldor {

std::string shellQuoted(std::string_view word);

// The same, but a word that a shell takes as it stands (letters, digits and _ - . / = : , + @ %
// alone, and not empty) is left bare: "--network", 'Amber Net'.
std::string shellWord(std::string_view word);

}  // namespace veldor
