/*
 * Checks the conversions between numbers and text, mostly from tables of exact results. Numbers
 * become text through realText, which rounds to a single and then to seven digits, or through
 * wholeText, which keeps all digits; numericValue reads typed text into a double. Calls that may
 * end the program run inside fatalErrorOf, which hands back the error code or nothing, so one test
 * can go through many of them.
 */
#include "text/values.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "system/program_end.h"
#include "testing/program_ending.h"

namespace veldor {
namespace {

// The parts one after another. (GCC 12 at -O3 misreads "text" + std::string as overlapping copies.)
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text.append(part);
    return text;
}

using testing::fatalErrorOf;

// The exact decimal expansion of 2^-1075, half the smallest double: 5^1075 / 10^1075.
std::string halfOfSmallestDouble() {
    std::vector<int> digits{1};  // least significant first
    for (int i = 0; i < 1075; ++i) {
        int carry = 0;
        // Each round multiplies the number by 5 by hand, lowest digit first. The carry never
        // passes 4 (9 * 5 + 4 = 49), so one more digit at the top is enough for it.
        for (int& digit : digits) {
            const int product = digit * 5 + carry;
            digit = product % 10;
            carry = product / 10;
        }
        if (carry > 0) digits.push_back(carry);
    }
    // Dividing by 10^1075 puts the last digit at decimal place 1075. 5^1075 has 752 digits, so
    // 1075 - 752 = 323 zeros stand between the point and its first digit.
    std::string text = "0." + std::string(1075 - digits.size(), '0');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text += static_cast<char>('0' + *it);
    return text;
}

struct RealCase {
    const char* name;
    double value;
    const char* text;
};

TEST(RealText, GivesTheScreenFormOfEverySinglePrecisionValue) {
    // The order of rounding matters: to a single first, then to seven digits with halves going up.
    // 99999995 lies between the singles 99999992 and 100000000, takes the nearer 99999992 and
    // shows as 9.999999E+07; rounding the double directly would give 1E+08. Plain form reaches
    // seven places after the point, so 1.5e-7, which needs eight, takes an exponent.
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

TEST(RealText, BeyondTheSingleRangeIsOverflow) {
    // The text stays empty because none is expected. 0x1.ffffffp+127 lies exactly halfway between
    // FLT_MAX and 2^128; the tie goes to 2^128, which no single holds, while the next double below
    // it still shows as the largest single in the test above.
    const RealCase cases[] = {
        {"ten to the 39", 1e39, ""},
        {"minus ten to the 39", -1e39, ""},
        {"half a unit above the largest single", 0x1.ffffffp+127, ""},
        {"infinity", std::numeric_limits<double>::infinity(), ""},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), ""},
    };
    for (const RealCase& c : cases) {
        EXPECT_EQ(fatalErrorOf([&] { realText(c.value); }), ErrorCode::Overflow) << c.name;
    }
}

TEST(WholeText, GivesAllDigitsWithASignPlace) {
    EXPECT_EQ(wholeText(0), " 0");
    EXPECT_EQ(wholeText(-5), "-5");
    EXPECT_EQ(wholeText(16777217), " 16777217");
    EXPECT_EQ(wholeText(2147483647), " 2147483647");
    EXPECT_EQ(wholeText(-2147483648LL), "-2147483648");
}

TEST(WholeText, AgreesWithRealTextBelowTenMillion) {
    // 9999999 is the last whole number both write alike: at ten million realText changes to the
    // exponent form, 1E+07, while wholeText goes on with plain digits.
    for (std::int64_t n : {1LL, 9LL, 10LL, 99LL, 1000LL, 32767LL, 65536LL, 1234567LL, 9999999LL}) {
        EXPECT_EQ(wholeText(n), realText(static_cast<double>(n))) << n;
        EXPECT_EQ(wholeText(-n), realText(static_cast<double>(-n))) << -n;
    }
}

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

TEST(NumericValue, ReadsEveryFormOfTypedNumber) {
    // Blanks are skipped throughout a decimal number but not after an ampersand, where they end
    // the reading. Hexadecimal and octal take their sign from the size of the value, not the count
    // of digits: up to FFFF they are read as 16 bits (65535 - 65536 = -1), above that as 32 bits,
    // so leading zeros change nothing. A type character is checked against the finished value:
    // &HFFFF% is already -1 and fits.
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
        // No case expects -999, so a call that gives no value cannot pass by chance.
        double value = -999;
        EXPECT_EQ(fatalErrorOf([&] { value = numericValue(c.text); }), std::nullopt) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

struct NumericErrorCase {
    const char* name;
    std::string text;
    ErrorCode error;
};

TEST(NumericValue, EndsTheProgramWhenTheNumberDoesNotFit) {
    // A number that can be read but does not suit its type character is a type mismatch: &H10000
    // is 65536, too large for %. A number that cannot be held at all is an overflow: &O40000000000
    // is 4 * 8^10 = 2^32, one more than 32 bits hold.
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
        EXPECT_EQ(fatalErrorOf([&] { numericValue(c.text); }), c.error) << c.name;
    }
}

TEST(NumericValue, LongDigitStringsAreReadExactly) {
    const std::string half = halfOfSmallestDouble();
    // Exactly half the smallest double is a tie and goes to the even neighbour, zero; anything
    // above it, however far behind, rounds up to the smallest double.
    EXPECT_EQ(numericValue(half), 0.0);
    // The digit that breaks the tie stands 300 places behind the rest, so digits may not be cut
    // off at a fixed count without noting that a nonzero one followed.
    EXPECT_EQ(numericValue(half + std::string(300, '0') + "1"), 0x1p-1074);
    EXPECT_EQ(numericValue(half + " 0 0 0 1"), 0x1p-1074);

    EXPECT_EQ(numericValue(joined({"1", std::string(300, '0')})), 1e300);
    // Range is judged on digits and exponent together: 10^30000 alone is far beyond a double, yet
    // with E-30000 the value is 1. The next line does the same from the small side, 10^-30001
    // times 10^30001.
    EXPECT_EQ(numericValue(joined({"1", std::string(30000, '0'), "E-30000"})), 1.0);
    EXPECT_EQ(numericValue(joined({"0.", std::string(30000, '0'), "1E30001"})), 1.0);
    EXPECT_EQ(numericValue(joined({"1E", std::string(30000, '0'), "2"})), 100.0);
    EXPECT_EQ(numericValue(joined({".", std::string(1'000'000, '1')})), 1.0 / 9.0);
    EXPECT_EQ(numericValue(joined({"0.", std::string(1'000'000, '0'), "1"})), 0.0);
    EXPECT_EQ(fatalErrorOf([] { numericValue(std::string(1'000'000, '9')); }), ErrorCode::Overflow);
    // An exponent of a hundred nines fits no built-in integer type, yet it must still end as
    // overflow, or as zero with a minus sign, and not wrap round to some small power.
    EXPECT_EQ(fatalErrorOf([] {
                  numericValue(joined({"1E", std::string(100, '9')}));
              }),
              ErrorCode::Overflow);
    EXPECT_EQ(numericValue(joined({"1E-", std::string(100, '9')})), 0.0);
}

TEST(TextFunctions, UpperCaseAndBlanks) {
    // Only a to z change. The characters just outside that range, the backquote before a and the
    // brace after z, test its edges, and the two bytes above 0x7F stay as they are.
    EXPECT_EQ(upperCase("abz{`AZ 1\x80\xe9"), "ABZ{`AZ 1\x80\xe9");
    EXPECT_EQ(blanks(0), "");
    EXPECT_EQ(blanks(3), "   ");
    EXPECT_EQ(blanks(32767).size(), 32767u);
    // Lengths run from 0 to 32767; one step outside at either end is refused rather than cut to
    // fit.
    EXPECT_EQ(fatalErrorOf([] { blanks(-1); }), ErrorCode::IllegalFunctionCall);
    EXPECT_EQ(fatalErrorOf([] { blanks(32768); }), ErrorCode::IllegalFunctionCall);
}

}  // namespace
}  // namespace veldor
