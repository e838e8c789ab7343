#include "commands/dialog_values.h"

#include <cmath>

#include "console/values.h"

namespace veldor {

bool answersYes(std::string_view answer) {
    const std::string upper = upperCase(answer);
    return upper == "Y" || upper == "YES";
}

double nearestWholeOfSum(double value, std::int64_t whole) {
    const double addend = static_cast<double>(whole);
    // A tie is a value halfway between two whole numbers: twice the value is an odd whole
    // number. Doubling is exact; from 2^52 up every double is already whole.
    const double twice = 2 * value;
    const bool tie =
        std::abs(value) < 0x1p52 && std::floor(twice) == twice && std::fmod(twice, 2.0) != 0;
    if (!tie) {
        // Away from a tie, rounding the value first and adding the whole number after gives the
        // same result as rounding the exact sum.
        return std::round(value) + addend;
    }
    const double lower = std::floor(value) + addend;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

}  // namespace veldor
