#pragma once
// Names for the cases of a parameterized test, made from the text that describes each case, so
// that a list of the tests says what every case tests.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace veldor::testing {

// `text` in the characters a test name may hold: its words run together, each after the first
// starting with a capital; a byte outside ASCII as "x" and its hex value; no text as "Empty".
// The case's index goes in front, so that two texts that differ only in blanks or punctuation
// still make two names.
inline std::string caseName(std::size_t index, std::string_view text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string name = std::to_string(index) + "_";
    bool wordStart = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        const bool digit = byte >= '0' && byte <= '9';
        if (letter || digit) {
            name += wordStart && byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : c;
            wordStart = false;
        } else if (byte >= 0x80) {
            name += {'x', kHex[byte >> 4], kHex[byte & 15]};
            wordStart = true;
        } else {
            wordStart = true;
        }
    }
    if (text.empty()) name += "Empty";
    return name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P that names each case by its member `text`,
// or by what the function `text` says of it (for a case that is no struct of its own).
template <auto text>
struct NamedBy {
    template <typename Info>
    std::string operator()(const Info& info) const {
        if constexpr (std::is_member_pointer_v<decltype(text)>) {
            return caseName(info.index, info.param.*text);
        } else {
            return caseName(info.index, text(info.param));
        }
    }
};

}  // namespace veldor::testing
