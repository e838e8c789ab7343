#include "text/shown_value.h"

#include <algorithm>
#include <cstdint>

#include "text/cp437.h"
#include "text/utf8.h"

namespace veldor {

std::string shownValue(std::string_view text) {
    constexpr std::size_t kMostCharacters = 60;
    std::string shown;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (characters == kMostCharacters) return shown + "...";
        ++characters;
        const auto byte = static_cast<std::uint8_t>(text[at]);
        if (byte == 0) {
            // The glyph of character 0 is a blank, which would send the reader looking for a
            // space that is not there.
            shown += "\\0";
            ++at;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            shown += cp437::glyphUtf8(byte);
            ++at;
            continue;
        }
        const Utf8Step step = decodeUtf8Step(text.substr(at));
        // A C1 or bidirectional control character, which terminals obey, is shown as no
        // character.
        if (step.status != Utf8Step::Status::Character || actsOnTheTerminal(step.codePoint)) {
            shown += "\uFFFD";
        } else {
            shown.append(text.substr(at, step.length));
        }
        at += std::max<std::size_t>(step.length, 1);
    }
    return shown;
}

}  // namespace veldor
