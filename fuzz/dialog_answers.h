#pragma once
// What the fuzz targets of the screen's dialogs type and how the dialogs read it, worked out by
// the targets themselves: numbers whole and halfway, empty answers and words, the letter case
// rule of a yes, rounding half to even.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_board.h"

namespace veldor::fuzzing::answers {

inline char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline std::string upperText(std::string text) {
    for (char& c : text) c = upper(c);
    return text;
}
// A yes to C's and R's questions: "y" or "yes" in any letter case, and nothing else.
inline bool yes(const std::string& answer) {
    return upperText(answer) == "Y" || upperText(answer) == "YES";
}
inline double halfToEven(double value) {
    const double down = std::floor(value);
    const double rest = value - down;
    if (rest < 0.5) return down;
    if (rest > 0.5) return down + 1;
    return std::fmod(down, 2) == 0 ? down : down + 1;
}

// A typed number: a whole number near `around` or halfway past it, empty, or a word (worth 0).
struct Typed {
    std::string text;
    double value = 0;
    bool empty = false;
};
inline Typed typedNumber(Input& in, std::int64_t around, std::int64_t spread) {
    const std::uint8_t kind = in.byte() % 8;
    if (kind == 0) return {"", 0, true};
    if (kind == 1) return {"x", 0, false};
    const std::int64_t whole = around + static_cast<std::int64_t>(in.word(2) % (2 * spread + 1)) -
                               spread;
    if (kind <= 4) return {std::to_string(whole), static_cast<double>(whole), false};
    // Halfway: "-2.5" is -2.5, "2.5" is 2.5.
    // Appended, not "-" + ...: GCC 12 at -O2 and above warns wrongly of that sum (-Wrestrict).
    std::string text = whole < 0 ? "-" : "";
    text += std::to_string(std::llabs(whole));
    text += ".5";
    return {text, static_cast<double>(whole) + (whole < 0 ? -0.5 : 0.5), false};
}
inline std::string answer(Input& in, const std::vector<std::string>& choices) {
    return choices[in.byte() % choices.size()];
}

}  // namespace veldor::fuzzing::answers
