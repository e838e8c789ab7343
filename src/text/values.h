#pragma once
// The fixed rules that move values between numbers and text: numbers become the screen's number
// texts, typed text becomes numbers, reals become whole numbers. Pure functions; a failure ends
// the program through fatalError with the error number of the rule.
//
// Texts are byte strings; bytes are compared as unsigned values and upper-casing changes only
// a to z.

#include <cstdint>
#include <string>
#include <string_view>

namespace veldor {

// The text of a single-precision real: a sign place (blank or "-"), then 7 significant digits
// rounded half up, trailing zeros dropped, in plain form or "1.234568E+07" form. Zero is " 0".
// A value beyond the single-precision range, and a NaN, is fatal error 6.
std::string realText(double value);

// The text of a 32-bit whole number: "-" or a blank, then all its digits.
std::string wholeText(std::int64_t value);

// The text without its leading blanks (byte 32 only).
std::string trimLeadingBlanks(std::string_view text);

// The double-precision value of a typed text: blanks, tabs, CR and LF are skipped wherever they
// stand; "&H", "&O" and "&" forms; optional sign, digits with one ".", an "E" or "D" exponent;
// reading stops at the first byte that does not fit, so "12abc" is 12 and "abc" is 0. The type
// characters "!", "#", "%" and "&" may follow (fatal error 13 when "%" or "&" does not fit).
// A value beyond the double range, or an "&" form beyond 32 bits, is fatal error 6. Digit
// strings of any length are read exactly (the result is the correctly rounded double).
double numericValue(std::string_view text);

// The byte with a to z upper-cased; every other byte is kept.
constexpr char upperCase(char byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}
constexpr std::uint8_t upperCase(std::uint8_t byte) {
    return static_cast<std::uint8_t>(upperCase(static_cast<char>(byte)));
}
// The text with a to z upper-cased; every other byte is kept.
std::string upperCase(std::string_view text);

// count blanks; a count below 0 or above 32,767 is fatal error 5.
std::string blanks(std::int64_t count);

// The whole number nearest to the exact sum value + whole, a tie going to the even number, as a
// double so that a caller can test it against a range before it becomes an integer. Exact for
// every double: no rounding of the sum happens before the tie is decided.
double nearestWholeOfSum(double value, std::int64_t whole);

inline double nearestWhole(double value) {
    return nearestWholeOfSum(value, 0);
}

}  // namespace veldor
