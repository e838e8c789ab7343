/*
 * Decodes one character in a single pass: the lead byte fixes the length and the range allowed for
 * the second byte, then the loop checks each further byte and shifts its six low bits in.
 */
#include "text/utf8.h"

#include <cstdint>

namespace veldor {

Utf8Step decodeUtf8Step(std::string_view bytes) {
    using Status = Utf8Step::Status;
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = at(0);
    if (lead < 0x80) return {Status::Character, 1, lead};
    std::size_t length = 0;
    char32_t codePoint = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0xC2) {
        return {Status::Invalid, 1};  // a stray continuation byte, or an overlong form
    } else if (lead < 0xE0) {
        length = 2, codePoint = lead & 0x1F;
    } else if (lead < 0xF0) {
        length = 3, codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead < 0xF5) {
        length = 4, codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return {Status::Invalid, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return {Status::Truncated, bytes.size()};
        const std::uint8_t byte = at(i);
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) {
            // Only the i bytes before the misfit are dropped, since the misfit may itself start a
            // character: E2 41 gives length 1 and leaves 41.
            return {Status::Invalid, i};
        }
        // E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = codePoint << 6 | (byte & 0x3F);
    }
    return {Status::Character, length, codePoint};
}

}  // namespace veldor
