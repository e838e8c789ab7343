#include "text/failure_line.h"

#include <cstdint>

#include "text/cp437.h"

namespace veldor {

std::string shownFileName(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += cp437::glyphUtf8(byte);
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string failureMessage(const ProgramEnd& end) {
    std::string message;
    if (!end.file.empty()) message.append(shownFileName(end.file)).append(": ");
    if (end.reason.empty()) return message.append(errorMessage(end.error));
    return message.append(shownFileName(end.reason));
}

void complainOf(const ProgramEnd& end) {
    complain(failureMessage(end));
    if (!end.advice.empty()) complain(shownFileName(end.advice));
}

}  // namespace veldor
