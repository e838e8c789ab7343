/*
 * Checks that the code page 437 conversions agree: byte to glyph, as a code point and as UTF-8,
 * and back again. A small UTF-8 decoder written here ties the two glyph forms together without
 * leaning on the code under test. Known glyphs anchor the table, and the round trips then cover
 * the bytes from 1 to 255. Byte 0 shows as a blank, as 32 does, so it cannot come back as itself.
 */
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veldor {
namespace {

// Decodes one UTF-8 character that must fill the whole text; -1 when it does not.
long decodeWholeUtf8(std::string_view text) {
    if (text.empty()) return -1;
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (text.size() != length) return -1;
    // The shifted mask drops the length marks of a lead byte: length 3 gives 0x7F >> 3 = 0x0F. So
    // E2 98 BA starts at 2, becomes 0x98 after the second byte and ends at 0x263A.
    long codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        // Bytes after the lead must have the form 10xxxxxx.
        if ((next & 0xC0) != 0x80) return -1;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    return codePoint;
}

TEST(Cp437, KnownGlyphsInUtf8) {
    const struct {
        int byte;
        const char* utf8;
    } cases[] = {
        {0, " "},        {1, "\u263A"},   {3, "\u2665"},   {7, "\u2022"},   {8, "\u25D8"},
        {10, "\u25D9"},  {13, "\u266A"},  {24, "\u2191"},  {25, "\u2193"},  {26, "\u2192"},
        {27, "\u2190"},  {31, "\u25BC"},  {32, " "},       {'A', "A"},      {'~', "~"},
        {127, "\u2302"}, {128, "\u00C7"}, {129, "\u00FC"}, {155, "\u00A2"}, {158, "\u20A7"},
        {176, "\u2591"}, {179, "\u2502"}, {201, "\u2554"}, {205, "\u2550"}, {219, "\u2588"},
        {224, "\u03B1"}, {225, "\u00DF"}, {227, "\u03C0"}, {230, "\u00B5"}, {254, "\u25A0"},
        {255, "\u00A0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp437::glyphUtf8(static_cast<std::uint8_t>(c.byte)), c.utf8) << "byte " << c.byte;
    }
}

TEST(Cp437, EveryByteIsOneGlyphWithNoControlByte) {
    std::set<char32_t> seen;
    for (int byte = 0; byte < 256; ++byte) {
        const auto utf8 = cp437::glyphUtf8(static_cast<std::uint8_t>(byte));
        const long codePoint = decodeWholeUtf8(utf8);
        ASSERT_EQ(codePoint, static_cast<long>(cp437::glyph(static_cast<std::uint8_t>(byte))))
            << "byte " << byte;
        for (char c : utf8) {
            const auto unit = static_cast<unsigned char>(c);
            EXPECT_TRUE(unit >= 0x20 && unit != 0x7F) << "byte " << byte;
        }
        // A C1 control such as U+0085 is C2 85 in UTF-8, and both bytes pass the loop above, so
        // the code point is tested as well.
        EXPECT_FALSE(codePoint >= 0x80 && codePoint < 0xA0) << "C1 control for byte " << byte;
        // Byte 0 shares the blank with byte 32; put into the set, it would make 32 look like a
        // duplicate.
        if (byte != 0) {
            EXPECT_TRUE(seen.insert(static_cast<char32_t>(codePoint)).second) << "byte " << byte;
        }
    }
}

TEST(Cp437, TypedCharactersComeBackAsTheirBytes) {
    for (int byte = 1; byte < 256; ++byte) {
        const auto back = cp437::byteForCodePoint(cp437::glyph(static_cast<std::uint8_t>(byte)));
        ASSERT_TRUE(back.has_value()) << "byte " << byte;
        EXPECT_EQ(*back, byte);
    }
    // No glyph in code page 437: the euro sign, A grave, an emoji, control characters.
    for (char32_t none : {U'\u20AC', U'\u00C0', U'\U0001F600', U'\0', U'\a', U'\x1b', U'\x7f',
                          U'\u0085', U'\U0010FFFF'}) {
        EXPECT_FALSE(cp437::byteForCodePoint(none).has_value())
            << "code point " << static_cast<long>(none);
    }
}

TEST(Cp437, TextShownInUtf8ComesBackAsItsBytes) {
    std::string every;
    for (int byte = 1; byte < 256; ++byte) every += static_cast<char>(byte);
    std::string shown;
    cp437::appendGlyphsUtf8(shown, every);
    EXPECT_EQ(cp437::bytesForUtf8(shown), every);
    EXPECT_EQ(cp437::bytesForUtf8(""), "");
    EXPECT_EQ(cp437::bytesForUtf8("NetA"), "NetA");
    // Not UTF-8 (a lone code page 437 byte, a sequence cut short, an overlong form), or a
    // character without a glyph (a tab, the euro sign).
    for (std::string_view refused : {"\x8E", "Amber\xE2\x98", "\xC0\xAE", "a\tb", "\u20AC"}) {
        // One bad character refuses the whole text, even when good ones such as Amber come before
        // it.
        EXPECT_FALSE(cp437::bytesForUtf8(refused).has_value()) << refused;
    }
}

}  // namespace
}  // namespace veldor
