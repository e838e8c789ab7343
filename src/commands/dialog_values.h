#pragma once
// Answer and number rules shared by the operator's dialogs.

#include <cstdint>
#include <string_view>

namespace veldor {

// True for an answer that reads yes: "Y" or "YES" in any letter case, compared whole.
bool answersYes(std::string_view answer);

// The whole number nearest to the exact sum value + whole, a tie going to the even number, as a
// double so that a caller can test it against a range before it becomes an integer. Exact for
// every double: no rounding of the sum happens before the tie is decided.
double nearestWholeOfSum(double value, std::int64_t whole);

inline double nearestWhole(double value) {
    return nearestWholeOfSum(value, 0);
}

}  // namespace veldor
