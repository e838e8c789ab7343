/*
 * Maps code page 437 bytes to Unicode glyphs and UTF-8, and back. Both directions are derived from
 * the same glyph tables at compile time: an array with the encoded form of each byte, and an array
 * of pairs sorted by code point for the way back. Lookups read only this constant data, so no
 * set-up call is needed. Text goes out byte by byte and comes back one decoded character at a
 * time, failing as a whole on the first character without a byte.
 */
#include "text/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/utf8.h"

namespace veldor::cp437 {

namespace {

// The glyphs of bytes 0 to 31 and 127 to 255; 32 to 126 are ASCII.
constexpr char32_t kLowGlyphs[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
constexpr char32_t kHouse = U'\u2302';  // byte 127
// Indexed by byte - 128, so byte 176 reads entry 48, U+2591. An entry left out would shift each
// later glyph by one byte and leave a zero at the end, with no compile error.
constexpr char32_t kHighGlyphs[128] = {
    // 128: accented letters
    U'\u00C7',
    U'\u00FC',
    U'\u00E9',
    U'\u00E2',
    U'\u00E4',
    U'\u00E0',
    U'\u00E5',
    U'\u00E7',
    U'\u00EA',
    U'\u00EB',
    U'\u00E8',
    U'\u00EF',
    U'\u00EE',
    U'\u00EC',
    U'\u00C4',
    U'\u00C5',
    U'\u00C9',
    U'\u00E6',
    U'\u00C6',
    U'\u00F4',
    U'\u00F6',
    U'\u00F2',
    U'\u00FB',
    U'\u00F9',
    U'\u00FF',
    U'\u00D6',
    U'\u00DC',
    U'\u00A2',
    U'\u00A3',
    U'\u00A5',
    U'\u20A7',
    U'\u0192',
    U'\u00E1',
    U'\u00ED',
    U'\u00F3',
    U'\u00FA',
    U'\u00F1',
    U'\u00D1',
    U'\u00AA',
    U'\u00BA',
    U'\u00BF',
    U'\u2310',
    U'\u00AC',
    U'\u00BD',
    U'\u00BC',
    U'\u00A1',
    U'\u00AB',
    U'\u00BB',
    // 176: shades, lines and blocks
    U'\u2591',
    U'\u2592',
    U'\u2593',
    U'\u2502',
    U'\u2524',
    U'\u2561',
    U'\u2562',
    U'\u2556',
    U'\u2555',
    U'\u2563',
    U'\u2551',
    U'\u2557',
    U'\u255D',
    U'\u255C',
    U'\u255B',
    U'\u2510',
    U'\u2514',
    U'\u2534',
    U'\u252C',
    U'\u251C',
    U'\u2500',
    U'\u253C',
    U'\u255E',
    U'\u255F',
    U'\u255A',
    U'\u2554',
    U'\u2569',
    U'\u2566',
    U'\u2560',
    U'\u2550',
    U'\u256C',
    U'\u2567',
    U'\u2568',
    U'\u2564',
    U'\u2565',
    U'\u2559',
    U'\u2558',
    U'\u2552',
    U'\u2553',
    U'\u256B',
    U'\u256A',
    U'\u2518',
    U'\u250C',
    U'\u2588',
    U'\u2584',
    U'\u258C',
    U'\u2590',
    U'\u2580',
    // 224: Greek letters and mathematics
    U'\u03B1',
    U'\u00DF',
    U'\u0393',
    U'\u03C0',
    U'\u03A3',
    U'\u03C3',
    U'\u00B5',
    U'\u03C4',
    U'\u03A6',
    U'\u0398',
    U'\u03A9',
    U'\u03B4',
    U'\u221E',
    U'\u03C6',
    U'\u03B5',
    U'\u2229',
    U'\u2261',
    U'\u00B1',
    U'\u2265',
    U'\u2264',
    U'\u2320',
    U'\u2321',
    U'\u00F7',
    U'\u2248',
    U'\u00B0',
    U'\u2219',
    U'\u00B7',
    U'\u221A',
    U'\u207F',
    U'\u00B2',
    U'\u25A0',
    U'\u00A0',
};

constexpr char32_t glyphOf(unsigned byte) {
    if (byte < 32) return kLowGlyphs[byte];
    if (byte < 127) return static_cast<char32_t>(byte);
    if (byte == 127) return kHouse;
    return kHighGlyphs[byte - 128];
}

struct Utf8Glyph {
    char bytes[3] = {};
    std::uint8_t length = 0;
};

// Three bytes are enough because the highest glyph in the tables is U+266B; a code point above
// U+FFFF would need a fourth. U+00C7 becomes C3 87, and U+263A becomes E2 98 BA.
constexpr Utf8Glyph encode(char32_t codePoint) {
    Utf8Glyph out;
    if (codePoint < 0x80) {
        out.bytes[0] = static_cast<char>(codePoint);
        out.length = 1;
    } else if (codePoint < 0x800) {
        out.bytes[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out.bytes[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        out.length = 2;
    } else {
        out.bytes[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out.bytes[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out.bytes[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        out.length = 3;
    }
    return out;
}

constexpr auto kUtf8 = [] {
    std::array<Utf8Glyph, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) table[byte] = encode(glyphOf(byte));
    return table;
}();

// Code points of the non-ASCII glyphs in ascending order, with their bytes.
using Reverse = std::array<std::pair<char32_t, std::uint8_t>, 32 + 129>;
constexpr Reverse kReverse = [] {
    Reverse table{};
    std::size_t n = 0;
    // Byte 0 is left out because its glyph is the ordinary space, which reads back as 32. Bytes 1
    // to 31 and 127 to 255 give 31 + 129 = 160 entries, and the closing one makes 161, the size of
    // the array.
    for (unsigned byte = 1; byte < 256; ++byte) {
        if (byte >= 32 && byte < 127) continue;
        table[n++] = {glyphOf(byte), static_cast<std::uint8_t>(byte)};
    }
    table[n++] = {U'\U0010FFFF', 0};  // keeps the table full; never matches a real lookup
    // The binary search in byteForCodePoint depends on this order; pairs compare by code point
    // first.
    std::sort(table.begin(), table.end());
    return table;
}();

}  // namespace

char32_t glyph(std::uint8_t byte) {
    return glyphOf(byte);
}

// The view points into the constant table, so it stays valid for the whole run. No zero follows a
// three-byte glyph, so the length must be used.
std::string_view glyphUtf8(std::uint8_t byte) {
    const Utf8Glyph& entry = kUtf8[byte];
    return {entry.bytes, entry.length};
}

void appendGlyphsUtf8(std::string& out, std::string_view text) {
    for (const char byte : text) out += glyphUtf8(static_cast<std::uint8_t>(byte));
}

std::optional<std::uint8_t> byteForCodePoint(char32_t codePoint) {
    if (codePoint >= 32 && codePoint < 127) return static_cast<std::uint8_t>(codePoint);
    const auto found = std::lower_bound(kReverse.begin(), kReverse.end(), codePoint,
                                        [](const std::pair<char32_t, std::uint8_t>& entry,
                                           char32_t value) { return entry.first < value; });
    // lower_bound stops at the first entry not below the code point, so equality decides: U+2302
    // finds 127, while U+007F lands on U+00A0 and gives nothing. U+10FFFF does equal the closing
    // entry, and is turned away by its byte 0.
    if (found == kReverse.end() || found->first != codePoint || found->second == 0) {
        return std::nullopt;
    }
    return found->second;
}

// An empty text gives an empty string, not nullopt. A byte 0 sent out through appendGlyphsUtf8
// comes back as 32, since both show as a space.
std::optional<std::string> bytesForUtf8(std::string_view text) {
    std::string bytes;
    while (!text.empty()) {
        const Utf8Step step = decodeUtf8Step(text);
        if (step.status != Utf8Step::Status::Character) return std::nullopt;
        const auto byte = byteForCodePoint(step.codePoint);
        if (!byte) return std::nullopt;
        bytes += static_cast<char>(*byte);
        text.remove_prefix(step.length);
    }
    return bytes;
}

}  // namespace veldor::cp437
