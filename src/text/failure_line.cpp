/*
 * Builds the text of a failure from a ProgramEnd and hands it to complain, the advice following as
 * a second message. File name, reason and advice each pass through shownFileName, which filters
 * them character by character.
 */
#include "text/failure_line.h"

#include <cstdint>

#include "text/cp437.h"
#include "text/utf8.h"

namespace veldor {

std::string shownFileName(std::string_view text) {
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += cp437::glyphUtf8(byte);
            ++at;
            continue;
        }
        if (byte < 0x80) {
            shown += text[at++];
            continue;
        }
        const Utf8Step step = decodeUtf8Step(text.substr(at));
        if (step.status != Utf8Step::Status::Character) {
            // Only one byte is passed over, whatever length the decoder reports, so each stray
            // byte gets its own glyph: 0x9B shows as U+00A2.
            shown += cp437::glyphUtf8(byte);
            ++at;
        } else {
            if (actsOnTheTerminal(step.codePoint)) {
                shown += "\uFFFD";
            } else {
                shown.append(text.substr(at, step.length));
            }
            at += step.length;
        }
    }
    return shown;
}

std::string failureMessage(const ProgramEnd& end) {
    std::string message;
    if (!end.file.empty()) message.append(shownFileName(end.file)).append(": ");
    // Without a reason from the system, the message for the error code stands in.
    if (end.reason.empty()) return message.append(errorMessage(end.error));
    return message.append(shownFileName(end.reason));
}

void complainOf(const ProgramEnd& end) {
    complain(failureMessage(end));
    if (!end.advice.empty()) complain(shownFileName(end.advice));
}

}  // namespace veldor
