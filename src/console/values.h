#pragma once
// The fixed rules that move values between numbers and text: numbers become the screen's number
// texts, typed text becomes numbers, reals become whole numbers. Pure functions; a failure ends
// the program through fatalError with the error number of the rule.
//
// Texts are byte strings; bytes are compared as unsigned values and upper-casing changes only
// a to z.

#include <array>
#include <cstdint>
#include <span>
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

enum class WholeWidth { Bits16, Bits32 };

// The nearest whole number, ties to even; outside the width's range (NaN and infinities
// included) it is fatal error 6.
std::int32_t roundToWhole(double value, WholeWidth width);

std::string upperCase(std::string_view text);

// The first n bytes; n below 0 is fatal error 5.
std::string leftPart(std::string_view text, std::int64_t count);
// count bytes from byte number start (1 is the first); start below 1 or count below 0: error 5.
std::string midPart(std::string_view text, std::int64_t start, std::int64_t count);
// The position (from 1) of the first occurrence of needle, or 0; an empty text gives 0 and an
// empty needle in a non-empty text gives 1.
std::int64_t findText(std::string_view text, std::string_view needle);
std::int64_t textLength(std::string_view text);
// The one-byte text of a code 0 to 255, else fatal error 5.
std::string charText(std::int64_t code);
// count copies of the first byte of text; an empty text, or a count below 0 or above the
// longest text (32,767 bytes), is fatal error 5.
std::string repeatChar(std::int64_t count, std::string_view text);
// count blanks; a count below 0 or above 32,767 is fatal error 5.
std::string blanks(std::int64_t count);

std::array<std::uint8_t, 2> packInt16(std::int16_t value);
std::array<std::uint8_t, 4> packInt32(std::int32_t value);
// The signed value of the first 2 or 4 bytes, least significant first; fewer bytes: error 5.
std::int16_t unpackInt16(std::span<const std::uint8_t> bytes);
std::int32_t unpackInt32(std::span<const std::uint8_t> bytes);

}  // namespace veldor
