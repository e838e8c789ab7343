/*
 * Checks the conversions between numbers and text, the rounding to 16 and 32 bits, the text
 * functions and the packed integers, chiefly through tables of named cases. Each table is walked
 * by one loop that prints the case's name on failure and carries on with the next. Failing input
 * is expected to throw ProgramEnd, so calls that may fail run inside a helper that turns the
 * exception into an optional error code. Real numbers are printed with single precision but read
 * with double precision, and printing and whole-number rounding treat ties differently; many edge
 * values here sit exactly on those borders.
 */
#include "console/values.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "console/program_end.h"

namespace veldor {
namespace {

// The parts one after another. (GCC 12 at -O3 misreads "text" + std::string as overlapping copies.)
std::string joined(std::initializer_list<std::string_view> parts) {
    // Appending to one string keeps the very long inputs, some over a million bytes, in a single
    // growing buffer.
    std::string text;
    for (std::string_view part : parts) text.append(part);
    return text;
}

// The error a call ends the program with, or nothing when it returns.
std::optional<ErrorCode> endingOf(const std::function<void()>& call) {
    // Only ProgramEnd is turned into a result; any other exception leaves the helper. A wrong kind
    // is recorded as a failure, but the error is still returned for the caller to compare.
    try {
        call();
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.kind, ProgramEnd::Kind::Fatal);
        return end.error;
    }
    return std::nullopt;
}

// The exact decimal expansion of 2^-1075, half the smallest double: 5^1075 / 10^1075.
std::string halfOfSmallestDouble() {
    // Multiplying 1 by 5 in decimal, 1075 times, gives 5^1075 with no rounding, which no built-in
    // type could hold.
    std::vector<int> digits{1};  // least significant first
    for (int i = 0; i < 1075; ++i) {
        int carry = 0;
        for (int& digit : digits) {
            const int product = digit * 5 + carry;
            digit = product % 10;
            carry = product / 10;
        }
        // The largest product is 9 * 5 + 4 = 49, so a carry is at most 4 and one new digit is
        // enough.
        if (carry > 0) digits.push_back(carry);
    }
    // Dividing by 10^1075 means exactly 1075 decimals. The power has 752 digits, so 323 zeros go
    // in front of them.
    std::string text = "0." + std::string(1075 - digits.size(), '0');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text += static_cast<char>('0' + *it);
    return text;
}

// The overflow test uses the same type and leaves the text empty, as no text comes back there.
struct RealCase {
    const char* name;
    double value;
    const char* text;
};

// The value is first rounded to a single, then to seven digits with a tie going up. The order
// shows at 99999995: the nearest single is 99999992, which gives 9.999999E+07, where rounding the
// double directly would give 1E+08. Plain form is used while seven digits or seven decimals are
// enough, so 1e-7 is plain and 1.5e-7 needs an exponent. The seven digits come from one rounding:
// 1.00000047 stays 1, though going through 1.0000005 would raise it.
TEST(RealText, GivesTheScreenFormOfEverySinglePrecisionValue) {
    const RealCase cases[] = {
        {"zero", 0.0, " 0"},
        {"negative zero", -0.0, " 0"},
        {"five", 5.0, " 5"},
        {"minus one", -1.0, "-1"},
        {"one half has no zero before the point", 0.5, " .5"},
        {"one tenth", 0.1, " .1"},
        {"two thirds", 2.0 / 3.0, " .6666667"},
        {"small negative", -0.001234, "-.001234"},
        {"ten to the minus seven is plain", 1e-7, " .0000001"},
        {"one point five times ten to the minus seven", 1.5e-7, " 1.5E-07"},
        {"ten to the minus eight", 1e-8, " 1E-08"},
        {"digits reaching the seventh decimal", 0.0000012, " .0000012"},
        {"one hundred", 100.0, " 100"},
        {"fraction after six digits", 123456.7, " 123456.7"},
        {"a tie rounds up from an even digit", 1234567.5, " 1234568"},
        {"a tie rounds up from an odd digit", 1234568.5, " 1234569"},
        {"largest plain whole number", 9999999.0, " 9999999"},
        {"ten million", 10000000.0, " 1E+07"},
        {"eight digits", 12345678.0, " 1.234568E+07"},
        {"negative eight digits", -12345678.0, "-1.234568E+07"},
        {"tie in the exponent form rounds up", 10000005.0, " 1.000001E+07"},
        {"16777217 is 16777216 as a single", 16777217.0, " 1.677722E+07"},
        {"9999999.5 becomes 10000000 as a single", 9999999.5, " 1E+07"},
        {"100 million minus 5 rounds to a single first", 99999995.0, " 9.999999E+07"},
        {"eighth digit 4 with 7 behind it stays", 1.0 + 4 * 0x1p-23, " 1"},
        {"eighth digit 5 rounds up", 1.0 + 5 * 0x1p-23, " 1.000001"},
        {"ten to the 38 carries into the exponent", 1e38, " 1E+38"},
        {"largest single", static_cast<double>(FLT_MAX), " 3.402823E+38"},
        {"just below the overflow point", std::nextafter(0x1.ffffffp+127, 0.0), " 3.402823E+38"},
        {"smallest single", 0x1p-149, " 1.401298E-45"},
        {"smallest normal single", static_cast<double>(FLT_MIN), " 1.175494E-38"},
        {"below the single range is zero", 1e-50, " 0"},
        {"negative below the single range is zero", -1e-50, " 0"},
    };
    for (const RealCase& c : cases) {
        EXPECT_EQ(realText(c.value), c.text) << c.name;
    }
}

// The third value lies exactly halfway between the largest single and 2^128. The tie leaves the
// range, while the next double below it still prints as the largest single.
TEST(RealText, BeyondTheSingleRangeIsOverflow) {
    const RealCase cases[] = {
        {"ten to the 39", 1e39, ""},
        {"minus ten to the 39", -1e39, ""},
        {"half a unit above the largest single", 0x1.ffffffp+127, ""},
        {"infinity", std::numeric_limits<double>::infinity(), ""},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), ""},
    };
    for (const RealCase& c : cases) {
        EXPECT_EQ(endingOf([&] { realText(c.value); }), ErrorCode::Overflow) << c.name;
    }
}

// There is no exponent form here and no pass through single precision: 16777217 keeps its last
// digit, which realText loses.
TEST(WholeText, GivesAllDigitsWithASignPlace) {
    EXPECT_EQ(wholeText(0), " 0");
    EXPECT_EQ(wholeText(-5), "-5");
    EXPECT_EQ(wholeText(16777217), " 16777217");
    EXPECT_EQ(wholeText(2147483647), " 2147483647");
    EXPECT_EQ(wholeText(-2147483648LL), "-2147483648");
}

// Up to 9999999 a whole number is exact as a single and has at most seven digits, so both
// functions must agree. From 10000000 on realText changes to the exponent form.
TEST(WholeText, AgreesWithRealTextBelowTenMillion) {
    for (std::int64_t n : {1LL, 9LL, 10LL, 99LL, 1000LL, 32767LL, 65536LL, 1234567LL, 9999999LL}) {
        EXPECT_EQ(wholeText(n), realText(static_cast<double>(n))) << n;
        EXPECT_EQ(wholeText(-n), realText(static_cast<double>(-n))) << -n;
    }
}

// Only the space counts as a blank here, so a leading tab stays, although numericValue skips tabs.
TEST(TrimLeadingBlanks, RemovesOnlyLeadingBlanks) {
    EXPECT_EQ(trimLeadingBlanks(realText(5)), "5");
    EXPECT_EQ(trimLeadingBlanks("  a b "), "a b ");
    EXPECT_EQ(trimLeadingBlanks("\t5"), "\t5");
    EXPECT_EQ(trimLeadingBlanks("   "), "");
    EXPECT_EQ(trimLeadingBlanks(""), "");
}

struct NumericCase {
    const char* name;
    std::string text;
    double value;
};

// Blanks are skipped anywhere in a decimal number but not after an ampersand, and reading stops at
// the first character that does not fit. An ampersand value that fits in 16 bits is read as signed
// 16-bit: FFFF is 65535 - 65536 = -1, while 10000 is 65536. Leading zeros do not count towards the
// width. A type character ends the reading, so "3%4" is 3.
TEST(NumericValue, ReadsEveryFormOfTypedNumber) {
    const NumericCase cases[] = {
        {"empty", "", 0},
        {"blanks around", "  42  ", 42},
        {"blank inside", "1 2", 12},
        {"blanks everywhere", " 1 2 ", 12},
        {"blank after the sign", "- 5", -5},
        {"tab, CR and LF are blanks", "\t1\r\n2", 12},
        {"blanks inside fraction and exponent", " - 1 . 5 E 2", -150},
        {"lower-case exponent", "1e3", 1000},
        {"D exponent", "2.5D1", 25},
        {"lower-case D exponent", "2.5d1", 25},
        {"negative exponent", "-.5E-2", -0.005},
        {"plus sign", "+7", 7},
        {"point first", ".5", 0.5},
        {"one tenth is the nearest double", "0.1", 0.1},
        {"stops at a letter", "12abc", 12},
        {"no number", "abc", 0},
        {"sign alone", "-", 0},
        {"sign and point", "+.", 0},
        {"two signs", "+-5", 0},
        {"second point stops", "1.2.3", 1.2},
        {"point after the exponent stops", "1E3.5", 1000},
        {"exponent letter alone", "1D", 1},
        {"exponent sign alone", "1E+", 1},
        {"negative zero reads as zero", "-0", 0},
        {"below the double range is zero", "1E-400", 0},
        {"largest double", "1.7976931348623157E308", DBL_MAX},
        {"hexadecimal", "&HFF", 255},
        {"hexadecimal lower case", "&hff", 255},
        {"octal without letter", "&17", 15},
        {"octal with letter", "&O17", 15},
        {"octal lower-case letter", "&o17", 15},
        {"blanks before the ampersand", "  &H10", 16},
        {"16-bit reading of FFFF", "&HFFFF", -1},
        {"16-bit reading of 8000", "&H8000", -32768},
        {"32-bit reading above 16 bits", "&H10000", 65536},
        {"32-bit reading of FFFFFFFF", "&HFFFFFFFF", -1},
        {"largest 32-bit", "&H7FFFFFFF", 2147483647},
        {"leading zeros do not widen", "&H0000000000FF", 255},
        {"ampersand alone", "&", 0},
        {"H without digits", "&H", 0},
        {"O without digits", "&O", 0},
        {"no blank skipping after the ampersand", "& H10", 0},
        {"no blank skipping after H", "&H 10", 0},
        {"hex digits stop at a blank", "&HF F", 15},
        {"octal stops at 8", "&78", 7},
        {"single type character", "5!", 5},
        {"double type character", "5.5#", 5.5},
        {"integer type character", "3%", 3},
        {"integer type lower edge", "-32768%", -32768},
        {"integer type upper edge", "32767%", 32767},
        {"long type character", "40000&", 40000},
        {"long type upper edge", "2147483647&", 2147483647},
        {"integer type after hexadecimal", "&HFFFF%", -1},
        {"type character after a blank", "3 %", 3},
        {"type character ends the reading", "3%4", 3},
    };
    for (const NumericCase& c : cases) {
        // No case expects -999, so a call that ended before assigning cannot pass for one of the
        // many expected zeros.
        double value = -999;
        EXPECT_EQ(endingOf([&] { value = numericValue(c.text); }), std::nullopt) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

struct NumericErrorCase {
    const char* name;
    std::string text;
    ErrorCode error;
};

// A number that is readable but does not suit its type character is a type mismatch; one too large
// for any reading is an overflow. The octal case is 4 * 8^10 = 2^32, the first value that needs 33
// bits.
TEST(NumericValue, EndsTheProgramWhenTheNumberDoesNotFit) {
    const NumericErrorCase cases[] = {
        {"fraction with integer type", "5.5%", ErrorCode::TypeMismatch},
        {"above 16 bits with integer type", "40000%", ErrorCode::TypeMismatch},
        {"below 16 bits with integer type", "-32769%", ErrorCode::TypeMismatch},
        {"fraction with long type", "1.5&", ErrorCode::TypeMismatch},
        {"above 32 bits with long type", "2147483648&", ErrorCode::TypeMismatch},
        {"hexadecimal above 16 bits with integer type", "&H10000%", ErrorCode::TypeMismatch},
        {"beyond the double range", "1E999", ErrorCode::Overflow},
        {"negative beyond the double range", "-1E999", ErrorCode::Overflow},
        {"just beyond the largest double", "1.8E308", ErrorCode::Overflow},
        {"four hundred digits", joined({"1", std::string(400, '0')}), ErrorCode::Overflow},
        {"hexadecimal beyond 32 bits", "&H100000000", ErrorCode::Overflow},
        {"octal beyond 32 bits", "&O40000000000", ErrorCode::Overflow},
    };
    for (const NumericErrorCase& c : cases) {
        EXPECT_EQ(endingOf([&] { numericValue(c.text); }), c.error) << c.name;
    }
}

TEST(NumericValue, LongDigitStringsAreReadExactly) {
    const std::string half = halfOfSmallestDouble();
    // Exactly half the smallest double is a tie and goes to the even neighbour, zero; anything
    // above it, however far behind, rounds up to the smallest double.
    EXPECT_EQ(numericValue(half), 0.0);
    // The deciding digit stands 301 places behind the tie, so a reader that drops far digits
    // without noting that one was not zero would return 0.
    EXPECT_EQ(numericValue(half + std::string(300, '0') + "1"), 0x1p-1074);
    EXPECT_EQ(numericValue(half + " 0 0 0 1"), 0x1p-1074);

    EXPECT_EQ(numericValue(joined({"1", std::string(300, '0')})), 1e300);
    // Digit count and exponent must be combined before the size is judged: the digits alone are
    // far beyond a double, yet 10^30000 * 10^-30000 is 1. The next line is the mirror case with
    // 30000 zeros after the point.
    EXPECT_EQ(numericValue(joined({"1", std::string(30000, '0'), "E-30000"})), 1.0);
    EXPECT_EQ(numericValue(joined({"0.", std::string(30000, '0'), "1E30001"})), 1.0);
    // Leading zeros in an exponent carry no weight, however many there are.
    EXPECT_EQ(numericValue(joined({"1E", std::string(30000, '0'), "2"})), 100.0);
    EXPECT_EQ(numericValue(joined({".", std::string(1'000'000, '1')})), 1.0 / 9.0);
    EXPECT_EQ(numericValue(joined({"0.", std::string(1'000'000, '0'), "1"})), 0.0);
    EXPECT_EQ(endingOf([] { numericValue(std::string(1'000'000, '9')); }), ErrorCode::Overflow);
    // A hundred-digit exponent fits no built-in integer, so it must be capped rather than wrapped.
    // Its sign still decides the outcome: overflow here, zero for the negative one below.
    EXPECT_EQ(endingOf([] {
                  numericValue(joined({"1E", std::string(100, '9')}));
              }),
              ErrorCode::Overflow);
    EXPECT_EQ(numericValue(joined({"1E-", std::string(100, '9')})), 0.0);
}

// In the overflow cases the whole field is a filler that is not compared.
struct RoundCase {
    const char* name;
    double value;
    WholeWidth width;
    std::int32_t whole;
};

// Ties go to the even neighbour, unlike in realText: 2.5 gives 2 and 3.5 gives 4. The value just
// below one half rules out adding 0.5 and cutting off, because that sum rounds to 1.0 in a double.
// A tie can also bring a value into range, as -32768.5 becomes -32768.
TEST(RoundToWhole, TakesTheNearestWholeNumberWithTiesToEven) {
    const RoundCase cases[] = {
        {"2.5 to even below", 2.5, WholeWidth::Bits16, 2},
        {"3.5 to even above", 3.5, WholeWidth::Bits16, 4},
        {"-2.5 to even", -2.5, WholeWidth::Bits16, -2},
        {"0.5 to zero", 0.5, WholeWidth::Bits16, 0},
        {"-0.5 to zero", -0.5, WholeWidth::Bits16, 0},
        {"1.5 to two", 1.5, WholeWidth::Bits16, 2},
        {"just below one half", 0.49999999999999994, WholeWidth::Bits16, 0},
        {"just above one half", 0.5000000000000001, WholeWidth::Bits16, 1},
        {"negative just above one half", -0.5000000000000001, WholeWidth::Bits16, -1},
        {"largest 16-bit", 32767.4, WholeWidth::Bits16, 32767},
        {"smallest 16-bit by a tie", -32768.5, WholeWidth::Bits16, -32768},
        {"32767.5 fits 32 bits", 32767.5, WholeWidth::Bits32, 32768},
        {"largest 32-bit", 2147483647.4, WholeWidth::Bits32, 2147483647},
        {"smallest 32-bit by a tie", -2147483648.5, WholeWidth::Bits32, -2147483648},
    };
    for (const RoundCase& c : cases) {
        std::int32_t whole = -999;
        EXPECT_EQ(endingOf([&] { whole = roundToWhole(c.value, c.width); }), std::nullopt)
            << c.name;
        EXPECT_EQ(whole, c.whole) << c.name;
    }
}

// The range applies to the rounded number: 32767.5 becomes 32768 and no longer fits 16 bits. C++
// leaves converting an out-of-range double or a NaN to an integer undefined, so the check has to
// come before the conversion.
TEST(RoundToWhole, OutsideTheWidthIsOverflow) {
    const RoundCase cases[] = {
        {"32767.5 rounds to 32768", 32767.5, WholeWidth::Bits16, 0},
        {"below 16 bits", -32769.0, WholeWidth::Bits16, 0},
        {"-32768.6 rounds below", -32768.6, WholeWidth::Bits16, 0},
        {"2147483647.5 rounds to 2^31", 2147483647.5, WholeWidth::Bits32, 0},
        {"below 32 bits", -2147483649.0, WholeWidth::Bits32, 0},
        {"huge", 1e300, WholeWidth::Bits32, 0},
        {"infinity", std::numeric_limits<double>::infinity(), WholeWidth::Bits32, 0},
        {"minus infinity", -std::numeric_limits<double>::infinity(), WholeWidth::Bits16, 0},
        {"not a number at 16 bits", std::numeric_limits<double>::quiet_NaN(), WholeWidth::Bits16,
         0},
        {"not a number at 32 bits", std::numeric_limits<double>::quiet_NaN(), WholeWidth::Bits32,
         0},
    };
    for (const RoundCase& c : cases) {
        EXPECT_EQ(endingOf([&] { roundToWhole(c.value, c.width); }), ErrorCode::Overflow) << c.name;
    }
}

TEST(TextFunctions, CutFindAndBuildTexts) {
    // Only a to z change. The backquote and the brace are the direct neighbours of that range, and
    // bytes from 128 up pass through.
    EXPECT_EQ(upperCase("abz{`AZ 1\x80\xe9"), "ABZ{`AZ 1\x80\xe9");

    EXPECT_EQ(leftPart("abc", 0), "");
    EXPECT_EQ(leftPart("abc", 2), "ab");
    EXPECT_EQ(leftPart("abc", 9), "abc");

    // Positions count from 1, and a start behind the end gives an empty text instead of an error.
    // The huge start also needs a parameter wider than 32 bits: cut down to 32 it would turn
    // negative.
    EXPECT_EQ(midPart("abc", 1, 0), "");
    EXPECT_EQ(midPart("abc", 2, 1), "b");
    EXPECT_EQ(midPart("abc", 2, 5), "bc");
    EXPECT_EQ(midPart("abc", 3, 1), "c");
    EXPECT_EQ(midPart("abc", 4, 2), "");
    EXPECT_EQ(midPart("abc", 1'000'000'000'000, 2), "");

    // The result is a position counted from 1, or 0 for not found. An empty search text is found
    // at 1, except in an empty text, where the answer is 0.
    EXPECT_EQ(findText("abc", ""), 1);
    EXPECT_EQ(findText("", "x"), 0);
    EXPECT_EQ(findText("", ""), 0);
    EXPECT_EQ(findText("abcabc", "ca"), 3);
    EXPECT_EQ(findText("abc", "abcd"), 0);
    EXPECT_EQ(findText("a\xe9", "\xe9"), 2);

    EXPECT_EQ(textLength(""), 0);
    // The length is passed to the constructor because a plain literal would end at the zero byte.
    EXPECT_EQ(textLength(std::string("a\0b", 3)), 3);

    EXPECT_EQ(charText(0), std::string(1, '\0'));
    EXPECT_EQ(charText(65), "A");
    EXPECT_EQ(charText(255), "\xff");

    // Only the first character of the text is repeated.
    EXPECT_EQ(repeatChar(3, "xyz"), "xxx");
    EXPECT_EQ(repeatChar(0, "x"), "");
    EXPECT_EQ(blanks(0), "");
    EXPECT_EQ(blanks(3), "   ");
    EXPECT_EQ(blanks(32767).size(), 32767u);
}

// The limits sit one step outside values accepted above: 32768 against 32767 bytes, and 256
// against 255. Each call is wrapped in a function so that it throws inside endingOf rather than
// while the table is built.
TEST(TextFunctions, ArgumentsOutOfRangeAreIllegalFunctionCalls) {
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"leftPart below zero", [] { leftPart("abc", -1); }},
        {"midPart start zero", [] { midPart("abc", 0, 1); }},
        {"midPart count below zero", [] { midPart("abc", 1, -1); }},
        {"charText below zero", [] { charText(-1); }},
        {"charText above 255", [] { charText(256); }},
        {"repeatChar of an empty text", [] { repeatChar(3, ""); }},
        {"repeatChar below zero", [] { repeatChar(-1, "x"); }},
        {"repeatChar longer than a text can be", [] { repeatChar(32768, "x"); }},
        {"blanks below zero", [] { blanks(-1); }},
        {"blanks longer than a text can be", [] { blanks(32768); }},
        {"unpackInt16 of nothing", [] { unpackInt16({}); }},
        {"unpackInt16 of one byte",
         [] {
             const std::uint8_t bytes[] = {1};
             unpackInt16(bytes);
         }},
        {"unpackInt32 of three bytes",
         [] {
             const std::uint8_t bytes[] = {1, 2, 3};
             unpackInt32(bytes);
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(endingOf(c.call), ErrorCode::IllegalFunctionCall) << c.name;
    }
}

TEST(PackedWholeNumbers, AreLittleEndianTwosComplement) {
    // The low byte comes first, so 0x1234 is stored as 0x34, 0x12. The outer parentheses protect
    // the comma in the array type from the macro.
    EXPECT_EQ(packInt16(0x1234), (std::array<std::uint8_t, 2>{0x34, 0x12}));
    EXPECT_EQ(packInt16(-1), (std::array<std::uint8_t, 2>{0xFF, 0xFF}));
    EXPECT_EQ(packInt32(1), (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
    EXPECT_EQ(packInt32(-2), (std::array<std::uint8_t, 4>{0xFE, 0xFF, 0xFF, 0xFF}));

    const std::uint8_t minusOne[] = {255, 255};
    const std::uint8_t lowest[] = {0, 128};
    // Unpacking reads only the leading two or four bytes and ignores the rest, so a longer buffer
    // is accepted while a shorter one is an error.
    const std::uint8_t withTail[] = {0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
    EXPECT_EQ(unpackInt16(minusOne), -1);
    EXPECT_EQ(unpackInt16(lowest), -32768);
    EXPECT_EQ(unpackInt16(withTail), 0x5678);
    EXPECT_EQ(unpackInt32(withTail), 0x12345678);

    for (std::int16_t v : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768},
                           std::int16_t{32767}, std::int16_t{256}}) {
        EXPECT_EQ(unpackInt16(packInt16(v)), v);
    }
    // The lowest value is written as a subtraction because 2147483648 does not fit an int, and a
    // list of mixed types would not compile here.
    for (std::int32_t v : {0, -1, 16777217, 2147483647, -2147483647 - 1, 65536}) {
        EXPECT_EQ(unpackInt32(packInt32(v)), v);
    }
}

}  // namespace
}  // namespace veldor
