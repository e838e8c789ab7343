#pragma once
// One character of UTF-8 text, decoded strictly: no overlong forms, no surrogates, nothing
// beyond U+10FFFF. Shared by the key decoder (typed characters) and the command line (names
// given as arguments), which both turn what they decode into code page 437 bytes.

#include <cstddef>
#include <string_view>

namespace veldor {

struct Utf8Step {
    enum class Status {
        Character,  // codePoint, from `length` bytes
        Invalid,    // the first `length` bytes are no character's start; drop them
        Truncated,  // a character's start that the text ends inside
    };
    Status status = Status::Invalid;
    std::size_t length = 0;
    char32_t codePoint = 0;
};

// The character at the start of `bytes` (which holds at least one byte).
Utf8Step decodeUtf8Step(std::string_view bytes);

// Whether a terminal may act on the character rather than show it: a C1 control (U+0080 to
// U+009F), or a bidirectional control (U+202A to U+202E, U+2066 to U+2069), which turns the
// order of what follows it on the line, so that a message would read otherwise than it is.
constexpr bool actsOnTheTerminal(char32_t codePoint) {
    return (codePoint >= 0x80 && codePoint < 0xA0) ||
           (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

}  // namespace veldor
