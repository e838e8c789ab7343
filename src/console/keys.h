#pragma once
// Keys in the form the key poll gives them: one byte for an ordinary key, or two bytes, 0 and
// the PC scan code, for an extended key. The same form flows from the key decoder through the
// console to the line editor and the command loop.

#include <cstdint>
#include <string>

namespace veldor::key {

inline std::string extended(std::uint8_t scanCode) {
    return std::string{'\0', static_cast<char>(scanCode)};
}
inline bool isExtended(const std::string& key) {
    return key.size() == 2 && key[0] == '\0';
}

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kCtrlC = 3;

// Scan codes of the extended keys.
constexpr std::uint8_t kF1 = 59;  // F1 to F10 are 59 to 68
constexpr std::uint8_t kHome = 71;
constexpr std::uint8_t kUp = 72;
constexpr std::uint8_t kPageUp = 73;
constexpr std::uint8_t kLeft = 75;
constexpr std::uint8_t kRight = 77;
constexpr std::uint8_t kEnd = 79;
constexpr std::uint8_t kDown = 80;
constexpr std::uint8_t kPageDown = 81;
constexpr std::uint8_t kInsert = 82;
constexpr std::uint8_t kDelete = 83;
constexpr std::uint8_t kCtrlLeft = 115;
constexpr std::uint8_t kCtrlRight = 116;
constexpr std::uint8_t kCtrlEnd = 117;

// The scan code of a letter key, for Alt with that letter (Alt+A is 30); 0 for a non-letter.
std::uint8_t letterScanCode(char letter);

}  // namespace veldor::key
