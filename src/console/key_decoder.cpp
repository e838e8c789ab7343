#include "console/key_decoder.h"

#include <array>
#include <cstdint>
#include <optional>

#include "text/cp437.h"
#include "console/keys.h"
#include "text/utf8.h"

namespace veldor {

namespace {

using Kind = KeyDecoding::Kind;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kNoKey = 0;  // a scan code of 0: the sequence names no key

KeyDecoding plainKey(std::uint8_t byte, std::size_t consumed) {
    return {Kind::Key, consumed, std::string(1, static_cast<char>(byte))};
}
KeyDecoding extendedKey(std::uint8_t scanCode, std::size_t consumed) {
    if (scanCode == kNoKey) return {Kind::Dropped, consumed, {}};
    return {Kind::Key, consumed, key::extended(scanCode)};
}
KeyDecoding dropped(std::size_t consumed) {
    return {Kind::Dropped, consumed, {}};
}
KeyDecoding needMore() {
    return {Kind::NeedMore, 0, {}};
}

std::uint8_t at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}
bool isLetter(std::uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}
bool isParameter(std::uint8_t byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
bool isIntermediate(std::uint8_t byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
bool isFinal(std::uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

// The numbers of a sequence's parameters, "1;5" as {1, 5}; an empty field is absent (0).
// Nothing for parameters that are not plain numbers, or more than two of them.
struct Parameters {
    int first = 0;
    int second = 0;
    int count = 0;
};
std::optional<Parameters> parseParameters(std::string_view text) {
    Parameters result;
    if (text.empty()) return result;
    std::array<int, 2> values{};
    int field = 0;
    for (char c : text) {
        if (c == ';') {
            if (++field > 1) return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            if (values[field] > 1000) return std::nullopt;
            values[field] = values[field] * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    result.first = values[0];
    result.second = values[1];
    result.count = field + 1;
    return result;
}

// xterm's modifier parameter: 1 (or absent) is no modifier, 5 is Ctrl. Others name no key here.
enum class Modifier { None, Ctrl, Other };
Modifier modifierOf(int value) {
    if (value == 0 || value == 1) return Modifier::None;
    if (value == 5) return Modifier::Ctrl;
    return Modifier::Other;
}

// Keys named by a final letter, as in ESC [ A and ESC O A.
std::uint8_t letterKey(std::uint8_t final, Modifier modifier) {
    if (modifier == Modifier::Ctrl) {
        switch (final) {
            case 'C':
                return key::kCtrlRight;
            case 'D':
                return key::kCtrlLeft;
            case 'F':
                return key::kCtrlEnd;
            default:
                return kNoKey;
        }
    }
    if (modifier != Modifier::None) return kNoKey;
    switch (final) {
        case 'A':
            return key::kUp;
        case 'B':
            return key::kDown;
        case 'C':
            return key::kRight;
        case 'D':
            return key::kLeft;
        case 'H':
            return key::kHome;
        case 'F':
            return key::kEnd;
        default:
            return kNoKey;
    }
}

// Keys named by a number, as in ESC [ 3 ~.
std::uint8_t numberedKey(int number, Modifier modifier) {
    if (modifier == Modifier::Ctrl) return (number == 4 || number == 8) ? key::kCtrlEnd : kNoKey;
    if (modifier != Modifier::None) return kNoKey;
    switch (number) {
        case 1:
        case 7:
            return key::kHome;
        case 4:
        case 8:
            return key::kEnd;
        case 2:
            return key::kInsert;
        case 3:
            return key::kDelete;
        case 5:
            return key::kPageUp;
        case 6:
            return key::kPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<std::uint8_t>(key::kF1 + (number - 11));  // F1 to F5
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return static_cast<std::uint8_t>(key::kF1 + 5 + (number - 17));  // F6 to F10
        default:
            return kNoKey;
    }
}

// ESC [ parameters final.
std::uint8_t controlSequenceKey(std::string_view parameterText, std::uint8_t final) {
    const auto parameters = parseParameters(parameterText);
    if (!parameters) return kNoKey;
    switch (final) {
        case '~':
            return numberedKey(parameters->first, modifierOf(parameters->second));
        case '^':  // rxvt's Ctrl forms
            return (parameters->count == 1 && parameters->first == 8) ? key::kCtrlEnd : kNoKey;
        default:
            if (parameters->count == 2 && parameters->first > 1) return kNoKey;
            // ESC [ 1 ; 5 D, and the older ESC [ 5 D.
            return letterKey(
                final, modifierOf(parameters->count == 2 ? parameters->second : parameters->first));
    }
}

// ESC O parameters final: application mode, rxvt's Ctrl+Left and Ctrl+Right.
std::uint8_t singleShiftKey(std::string_view parameterText, std::uint8_t final) {
    const auto parameters = parseParameters(parameterText);
    if (!parameters) return kNoKey;
    if (parameters->count == 0) {
        switch (final) {
            case 'P':
            case 'Q':
            case 'R':
            case 'S':
                return static_cast<std::uint8_t>(key::kF1 + (final - 'P'));
            case 'c':
                return key::kCtrlRight;
            case 'd':
                return key::kCtrlLeft;
            default:
                return letterKey(final, Modifier::None);
        }
    }
    const int modifier = parameters->count == 2 ? parameters->second : parameters->first;
    return letterKey(final, modifierOf(modifier));
}

// Scans parameter and intermediate bytes from `start` up to the final byte. They are taken in
// any order, as the overlong-sequence skip takes them, so that a parameter byte after an
// intermediate one (no key's form) still belongs to the sequence and is dropped with it rather
// than arriving as a typed character.
struct Scan {
    enum class End { Final, Unfinished, Broken } end;
    std::size_t position;  // of the final byte, the end of the bytes, or the breaking byte
};
Scan scanSequence(std::string_view bytes, std::size_t start) {
    std::size_t i = start;
    while (i < bytes.size() && (isParameter(at(bytes, i)) || isIntermediate(at(bytes, i)))) ++i;
    if (i == bytes.size()) return {Scan::End::Unfinished, i};
    return {isFinal(at(bytes, i)) ? Scan::End::Final : Scan::End::Broken, i};
}

KeyDecoding decodeIntroduced(std::string_view bytes, MoreInput more, bool controlSequence) {
    const Scan scan = scanSequence(bytes, 2);
    switch (scan.end) {
        case Scan::End::Unfinished:
            return more == MoreInput::MayFollow ? needMore() : dropped(bytes.size());
        case Scan::End::Broken:
            // A control byte or a non-ASCII byte cuts the sequence short: what came before it
            // is dropped, and the byte itself starts afresh.
            return dropped(scan.position);
        case Scan::End::Final:
            break;
    }
    const std::string_view parameters = bytes.substr(2, scan.position - 2);
    const std::uint8_t final = at(bytes, scan.position);
    const std::size_t consumed = scan.position + 1;
    // No key is this long; the stream decoder skips such a sequence however it is split.
    if (consumed > KeyDecoder::kLongestSequence) return dropped(consumed);
    if (!controlSequence && parameters.empty() && final == 'M') {
        return plainKey(key::kEnter, consumed);  // the keypad's Enter
    }
    return extendedKey(
        controlSequence ? controlSequenceKey(parameters, final) : singleShiftKey(parameters, final),
        consumed);
}

KeyDecoding decodeUtf8(std::string_view bytes, MoreInput more) {
    const Utf8Step step = decodeUtf8Step(bytes);
    switch (step.status) {
        case Utf8Step::Status::Invalid:
            return dropped(step.length);
        case Utf8Step::Status::Truncated:
            return more == MoreInput::MayFollow ? needMore() : dropped(step.length);
        case Utf8Step::Status::Character:
            break;
    }
    const std::size_t length = step.length;
    const char32_t codePoint = step.codePoint;
    // The graphics of the control range are not typed: as keys they would be Ctrl+C, Enter,
    // Esc and the other control keys.
    const auto byte = cp437::byteForCodePoint(codePoint);
    if (!byte || *byte < 0x7F) return {Kind::Beep, length, {}};
    return plainKey(*byte, length);
}

KeyDecoding decodeEscape(std::string_view bytes, MoreInput more) {
    if (bytes.size() == 1) {
        return more == MoreInput::MayFollow ? needMore() : plainKey(key::kEscape, 1);
    }
    const std::uint8_t next = at(bytes, 1);
    if (next == kEsc) return plainKey(key::kEscape, 1);  // Esc, and the second ESC starts anew
    if (next == '[') {
        if (bytes.size() == 2) {
            return more == MoreInput::MayFollow ? needMore() : dropped(2);
        }
        if (at(bytes, 2) != '[') return decodeIntroduced(bytes, more, true);
        // The Linux console's F1 to F5: ESC [ [ A to E.
        if (bytes.size() == 3) {
            return more == MoreInput::MayFollow ? needMore() : dropped(3);
        }
        const std::uint8_t final = at(bytes, 3);
        if (final >= 'A' && final <= 'E') {
            return extendedKey(static_cast<std::uint8_t>(key::kF1 + (final - 'A')), 4);
        }
        return dropped(isFinal(final) ? 4 : 3);
    }
    if (next == 'O') {
        if (bytes.size() == 2) {
            // Nothing followed: Alt+O.
            return more == MoreInput::MayFollow ? needMore()
                                                : extendedKey(key::letterScanCode('O'), 2);
        }
        return decodeIntroduced(bytes, more, false);
    }
    if (isLetter(next)) return extendedKey(key::letterScanCode(static_cast<char>(next)), 2);
    if (next >= 0x80) {
        // Alt with a non-ASCII character: the character goes with the ESC.
        const KeyDecoding character = decodeUtf8(bytes.substr(1), more);
        if (character.kind == Kind::NeedMore) return character;
        return dropped(1 + character.consumed);
    }
    return dropped(2);  // Alt with a key that has no scan code here
}

}  // namespace

KeyDecoding decodeKey(std::string_view bytes, MoreInput more) {
    const std::uint8_t first = at(bytes, 0);
    if (first == kEsc) return decodeEscape(bytes, more);
    if (first >= 0x80) return decodeUtf8(bytes, more);
    switch (first) {
        case 0:
            return dropped(1);  // Ctrl+Space: no key of the key poll
        case '\r':
        case '\n':
            return plainKey(key::kEnter, 1);
        case 0x7F:
        case 0x08:
            return plainKey(key::kBackspace, 1);
        default:
            return plainKey(first, 1);  // printable keys, Tab and the Ctrl keys
    }
}

void KeyDecoder::feed(std::string_view bytes) {
    held_ += bytes;
    decode(MoreInput::MayFollow);
}

void KeyDecoder::flush() {
    decode(MoreInput::NoneWaiting);
    // After a pause the overlong sequence is over; what comes next is typed anew.
    skipping_ = false;
}

KeyDecoder::Event KeyDecoder::nextEvent() {
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void KeyDecoder::clear() {
    held_.clear();
    events_.clear();
    skipping_ = false;
}

std::size_t KeyDecoder::skipSequenceTail(std::size_t position) {
    while (position < held_.size()) {
        const std::uint8_t byte = at(held_, position);
        if (isParameter(byte) || isIntermediate(byte)) {
            ++position;
            continue;
        }
        skipping_ = false;
        return isFinal(byte) ? position + 1 : position;
    }
    return position;
}

void KeyDecoder::decode(MoreInput more) {
    std::size_t position = 0;
    while (position < held_.size()) {
        if (skipping_) {
            position = skipSequenceTail(position);
            continue;
        }
        const KeyDecoding decoding = decodeKey(std::string_view(held_).substr(position), more);
        if (decoding.kind == Kind::NeedMore) {
            if (held_.size() - position <= kLongestSequence) break;
            // No key is this long: drop what is held and the rest of the sequence as it comes.
            position = held_.size();
            skipping_ = true;
            break;
        }
        if (decoding.kind == Kind::Key) events_.push_back({false, decoding.key});
        if (decoding.kind == Kind::Beep) events_.push_back({true, {}});
        position += decoding.consumed;
    }
    held_.erase(0, position);
}

}  // namespace veldor
