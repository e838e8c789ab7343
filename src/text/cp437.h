#pragma once
// Code page 437, the character set of the PC text screen and of the board's files: every byte
// value has a glyph, the control range included. The terminal is sent each byte as its glyph in
// UTF-8, and characters typed in UTF-8 are turned back into the bytes that show them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veldor::cp437 {

// The Unicode code point of the glyph that shows the byte. Byte 0 shows as an empty cell, a
// blank; 1 to 31 and 127 are the PC graphics (smileys, card suits, arrows, the house).
char32_t glyph(std::uint8_t byte);

// The same glyph encoded in UTF-8: one to three bytes, never a control byte.
std::string_view glyphUtf8(std::uint8_t byte);

// Appends the glyph of every byte of `text` in UTF-8: the text as the screen shows it, where no
// byte comes out as a control byte, a tab or a line end.
void appendGlyphsUtf8(std::string& out, std::string_view text);

// The byte whose glyph is the code point: 32 to 126 as themselves, and the graphics, letters,
// lines and blocks of 1 to 31 and 127 to 255. Nothing for a code point without a glyph here
// (control characters and byte 0's blank included).
std::optional<std::uint8_t> byteForCodePoint(char32_t codePoint);

// The bytes whose glyphs spell the UTF-8 text: the way back from appendGlyphsUtf8. Nothing when
// the text is not UTF-8, or holds a character without a glyph here (a control character).
std::optional<std::string> bytesForUtf8(std::string_view text);

}  // namespace veldor::cp437
