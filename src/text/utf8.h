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

}  // namespace veldor
