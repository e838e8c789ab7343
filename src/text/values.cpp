#include "text/values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "system/program_end.h"

namespace veldor {

namespace {

constexpr int kSignificantDigits = 7;

// The longest text a value may make.
constexpr std::int64_t kMaxTextLength = 32767;

// The smallest magnitude that no longer rounds to a finite single-precision value: half a unit
// in the last place above the largest float.
constexpr double kSingleOverflow = 0x1.ffffffp+127;

// Every float is m * 2^e with a 24-bit m, so its exact decimal expansion has at most 112
// significant digits; asking for more makes the conversion exact rather than rounded.
constexpr int kExactPrecision = 120;

std::string exponentText(int exponent) {
    std::string text(1, exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) text += '0';
    text += std::to_string(magnitude);
    return text;
}

}  // namespace

std::string realText(double value) {
    if (std::isnan(value) || std::fabs(value) >= kSingleOverflow) fatalError(ErrorCode::Overflow);
    const float single = static_cast<float>(value);
    if (single == 0.0f) return " 0";

    // The exact expansion as "d.ddd...e±X"; the digits are exact, so the half-up decision on the
    // eighth digit is made on the true value and never on an already rounded one.
    char buffer[kExactPrecision + 16];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(static_cast<double>(single)),
                      std::chars_format::scientific, kExactPrecision);
    (void)ec;  // the buffer holds the longest form
    const std::string_view exact(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t signAt = exact.find('e') + 1;
    int exponent = 0;  // power of ten of the first digit
    std::from_chars(exact.data() + signAt + 1, exact.data() + exact.size(), exponent);
    if (exact[signAt] == '-') exponent = -exponent;

    std::string digits;
    digits += exact[0];
    digits.append(exact.substr(2, kSignificantDigits - 1));
    if (exact[2 + kSignificantDigits - 1] >= '5') {
        int at = kSignificantDigits - 1;
        while (at >= 0 && digits[at] == '9') digits[at--] = '0';
        if (at >= 0) {
            ++digits[at];
        } else {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    const int count = static_cast<int>(digits.size());  // d
    const int lastPower = exponent - (count - 1);       // p
    std::string text(1, value < 0 ? '-' : ' ');
    if (lastPower > kSignificantDigits || lastPower < -kSignificantDigits ||
        count + lastPower > kSignificantDigits) {
        text += digits[0];
        if (count > 1) {
            text += '.';
            text.append(digits, 1);
        }
        text += 'E';
        text += exponentText(exponent);
    } else if (lastPower >= 0) {
        text += digits;
        text.append(static_cast<std::size_t>(lastPower), '0');
    } else if (count + lastPower > 0) {
        const auto whole = static_cast<std::size_t>(count + lastPower);
        text.append(digits, 0, whole);
        text += '.';
        text.append(digits, whole);
    } else {
        text += '.';
        text.append(static_cast<std::size_t>(-(count + lastPower)), '0');
        text += digits;
    }
    return text;
}

std::string wholeText(std::int64_t value) {
    char buffer[24];
    buffer[0] = ' ';
    const auto [end, ec] =
        std::to_chars(buffer + (value < 0 ? 0 : 1), buffer + sizeof buffer, value);
    (void)ec;  // 20 digits and a sign always fit
    return std::string(buffer, end);
}

std::string trimLeadingBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

namespace {

// Reads a typed number byte by byte. Blanks, tabs, CR and LF are passed over by next(), which
// reads the decimal form; nextRaw() sees every byte, as the "&" forms need.
class NumberReader {
  public:
    static constexpr int kEnd = -1;

    explicit NumberReader(std::string_view text) : text_(text) {}

    int next() {
        while (position_ < text_.size() && isBlank(text_[position_])) ++position_;
        return nextRaw();
    }
    int nextRaw() const {
        return position_ < text_.size() ? static_cast<unsigned char>(text_[position_]) : kEnd;
    }
    void take() { ++position_; }

  private:
    static bool isBlank(char byte) {
        return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

// Enough significant digits for the correctly rounded double of any decimal text: digits beyond
// them only decide a tie, and one nonzero digit put in their place decides it the same way.
constexpr std::size_t kMaxSignificant = 800;
// An exponent this large already means infinity or zero for any text that fits in memory.
constexpr std::int64_t kExponentCap = 1'000'000'000'000;

int digitValue(int byte, int base) {
    int digit = base;
    if (byte >= '0' && byte <= '9') digit = byte - '0';
    if (byte >= 'A' && byte <= 'F') digit = byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') digit = byte - 'a' + 10;
    return digit < base ? digit : -1;
}

// "&H" hexadecimal, "&O" or "&" octal, the reader standing just behind the "&". A value below
// 65,536 reads as a signed 16-bit number, a larger one as a signed 32-bit number.
double ampersandValue(NumberReader& reader) {
    int base = 8;
    const int prefix = reader.nextRaw();
    if (prefix == 'H' || prefix == 'h') {
        base = 16;
        reader.take();
    } else if (prefix == 'O' || prefix == 'o') {
        reader.take();
    }
    std::uint64_t value = 0;
    for (int digit; (digit = digitValue(reader.nextRaw(), base)) >= 0; reader.take()) {
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFF'FFFFu) fatalError(ErrorCode::Overflow);
    }
    if (value < 65536) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Sign, digits with at most one ".", and an "E" or "D" exponent; reading stops at the first byte
// that does not fit. The digits are gathered without blanks or leading zeros and converted once,
// so the result is the correctly rounded double of the text however long it is.
double decimalValue(NumberReader& reader) {
    bool negative = false;
    if (reader.next() == '+' || reader.next() == '-') {
        negative = reader.next() == '-';
        reader.take();
    }
    std::string digits;
    std::int64_t scale = 0;  // the value is digits * 10^scale
    bool droppedNonzero = false;
    bool point = false;
    for (int byte; (byte = reader.next()) != NumberReader::kEnd; reader.take()) {
        if (byte == '.' && !point) {
            point = true;
        } else if (byte < '0' || byte > '9') {
            break;
        } else if (digits.empty() && byte == '0') {
            if (point) --scale;
        } else if (digits.size() < kMaxSignificant) {
            digits += static_cast<char>(byte);
            if (point) --scale;
        } else {
            droppedNonzero = droppedNonzero || byte != '0';
            if (!point) ++scale;
        }
    }

    std::int64_t exponent = 0;
    const int marker = reader.next();
    if (marker == 'E' || marker == 'e' || marker == 'D' || marker == 'd') {
        reader.take();
        bool exponentNegative = false;
        if (reader.next() == '+' || reader.next() == '-') {
            exponentNegative = reader.next() == '-';
            reader.take();
        }
        for (int byte; (byte = reader.next()) >= '0' && byte <= '9'; reader.take()) {
            exponent = std::min(exponent * 10 + (byte - '0'), kExponentCap);
        }
        if (exponentNegative) exponent = -exponent;
    }

    if (digits.empty()) return 0.0;
    if (droppedNonzero) {
        digits += '1';
        --scale;
    }
    const std::int64_t power = scale + exponent;
    const auto count = static_cast<std::int64_t>(digits.size());
    if (count + power > std::numeric_limits<double>::max_exponent10 + 1) {
        fatalError(ErrorCode::Overflow);
    }
    if (count + power < std::numeric_limits<double>::min_exponent10 - 400) return 0.0;

    digits += 'e';
    digits += std::to_string(power);
    const double magnitude = std::strtod(digits.c_str(), nullptr);
    if (std::isinf(magnitude)) fatalError(ErrorCode::Overflow);
    return negative ? -magnitude : magnitude;
}

bool isWholeIn(double value, double low, double high) {
    return value >= low && value <= high && std::floor(value) == value;
}

// A type character directly behind the number: "!" and "#" change nothing; "%" and "&" demand a
// whole number of 16 or 32 bits.
void checkTypeCharacter(int byte, double value) {
    if (byte == '%' && !isWholeIn(value, -32768.0, 32767.0)) fatalError(ErrorCode::TypeMismatch);
    if (byte == '&' && !isWholeIn(value, -2147483648.0, 2147483647.0)) {
        fatalError(ErrorCode::TypeMismatch);
    }
}

}  // namespace

double numericValue(std::string_view text) {
    NumberReader reader(text);
    if (reader.next() == '&') {
        reader.take();
        const double value = ampersandValue(reader);
        checkTypeCharacter(reader.nextRaw(), value);
        return value;
    }
    const double value = decimalValue(reader);
    checkTypeCharacter(reader.next(), value);
    return value;
}

std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& byte : result) byte = upperCase(byte);
    return result;
}

std::string blanks(std::int64_t count) {
    if (count < 0 || count > kMaxTextLength) fatalError(ErrorCode::IllegalFunctionCall);
    return std::string(static_cast<std::size_t>(count), ' ');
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
