#pragma once
// Keys as the key poll gives them: an ordinary key is one byte, an extended key is the PC scan
// code that follows a 0. The same value flows from the key decoder through the console to the
// line editor and the command loop. Besides the keys, a `Key` carries what else can end a key
// wait (no key at all, the screen to be drawn again), so that a wait has one result type and
// a new kind of wake-up is one more `Kind`, not a new signature.

#include <cstdint>

namespace veldor {

struct Key {
    enum class Kind : std::uint8_t {
        None,      // no key: a poll found none waiting, or a wait ended without one
        Ordinary,  // `code` is the byte: printable keys, Enter, Esc, Backspace, Tab, Ctrl keys
        Extended,  // `code` is the scan code
        Redraw,    // no key: what the screen shows may have changed, so it is drawn again
    };

    Kind kind = Kind::None;
    std::uint8_t code = 0;  // 0 for the kinds that are no key

    constexpr bool isKey() const { return kind == Kind::Ordinary || kind == Kind::Extended; }
    constexpr bool isOrdinary(std::uint8_t byte) const {
        return kind == Kind::Ordinary && code == byte;
    }
    constexpr bool operator==(const Key&) const = default;
};

namespace key {

constexpr Key ordinary(std::uint8_t byte) {
    return {Key::Kind::Ordinary, byte};
}
constexpr Key extended(std::uint8_t scanCode) {
    return {Key::Kind::Extended, scanCode};
}
constexpr Key none() {
    return {};
}
constexpr Key redraw() {
    return {Key::Kind::Redraw, 0};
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

}  // namespace key
}  // namespace veldor
