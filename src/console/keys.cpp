#include "console/keys.h"

#include "text/values.h"

namespace veldor::key {

std::uint8_t letterScanCode(char letter) {
    // The PC keyboard's letter keys by row: Q to P from 16, A to L from 30, Z to M from 44.
    static constexpr struct {
        const char* letters;
        std::uint8_t first;
    } kRows[] = {{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}};
    const char upper = upperCase(letter);
    for (const auto& row : kRows) {
        for (int i = 0; row.letters[i] != '\0'; ++i) {
            if (row.letters[i] == upper) return static_cast<std::uint8_t>(row.first + i);
        }
    }
    return 0;
}

}  // namespace veldor::key
