#include "console/key_decoder.h"

#include <array>
#include <cstdint>
#include <optional>

#include "console/keys.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace veldor {

namespace {

using Kind = KeyDecoding::Kind;

constexpr std::uint8_t kEsc = 0x1B;

KeyDecoding decodedKey(Key key, std::size_t consumed) {
    if (!key.isKey()) return {Kind::Dropped, consumed, {}};
    return {Kind::Key, consumed, key};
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

// The keys, as tables. A row's key of none means the form names no key.

// Single bytes that are not the key of the same byte; every other byte below ESC and the
// printable ones are (Tab and the Ctrl keys included).
constexpr struct {
    std::uint8_t byte;
    Key key;
} kSingleBytes[] = {
    {0x00, key::none()},  // Ctrl+Space: no key of the key poll
    {'\r', key::ordinary(key::kEnter)},
    {'\n', key::ordinary(key::kEnter)},
    {0x7F, key::ordinary(key::kBackspace)},
    {0x08, key::ordinary(key::kBackspace)},
};

// Sequences matched byte for byte, after the ESC.
constexpr struct {
    std::string_view bytes;
    Key key;
} kFixedSequences[] = {
    // Application mode's F1 to F4 and the keypad's Enter.
    {"OP", key::extended(key::kF1)},
    {"OQ", key::extended(key::kF1 + 1)},
    {"OR", key::extended(key::kF1 + 2)},
    {"OS", key::extended(key::kF1 + 3)},
    {"OM", key::ordinary(key::kEnter)},
    // rxvt's Ctrl+Right and Ctrl+Left.
    {"Oc", key::extended(key::kCtrlRight)},
    {"Od", key::extended(key::kCtrlLeft)},
    // The Linux console's F1 to F5.
    {"[[A", key::extended(key::kF1)},
    {"[[B", key::extended(key::kF1 + 1)},
    {"[[C", key::extended(key::kF1 + 2)},
    {"[[D", key::extended(key::kF1 + 3)},
    {"[[E", key::extended(key::kF1 + 4)},
};

// Keys named by a final letter, ESC [ A and ESC O A, alone and with xterm's Ctrl modifier.
constexpr struct {
    std::uint8_t final;
    Key plain;
    Key ctrl;
} kLetterKeys[] = {
    {'A', key::extended(key::kUp), key::none()},
    {'B', key::extended(key::kDown), key::none()},
    {'C', key::extended(key::kRight), key::extended(key::kCtrlRight)},
    {'D', key::extended(key::kLeft), key::extended(key::kCtrlLeft)},
    {'H', key::extended(key::kHome), key::none()},
    {'F', key::extended(key::kEnd), key::extended(key::kCtrlEnd)},
};

// Keys named by a number, ESC [ 3 ~, alone and with xterm's Ctrl modifier as the second
// parameter. rxvt's ESC [ 8 ^ carries Ctrl in its final byte and takes no modifier.
constexpr struct {
    int number;
    std::uint8_t final;
    Key plain;
    Key ctrl;
} kNumberedKeys[] = {
    {1, '~', key::extended(key::kHome), key::none()},
    {7, '~', key::extended(key::kHome), key::none()},
    {4, '~', key::extended(key::kEnd), key::extended(key::kCtrlEnd)},
    {8, '~', key::extended(key::kEnd), key::extended(key::kCtrlEnd)},
    {2, '~', key::extended(key::kInsert), key::none()},
    {3, '~', key::extended(key::kDelete), key::none()},
    {5, '~', key::extended(key::kPageUp), key::none()},
    {6, '~', key::extended(key::kPageDown), key::none()},
    {11, '~', key::extended(key::kF1), key::none()},
    {12, '~', key::extended(key::kF1 + 1), key::none()},
    {13, '~', key::extended(key::kF1 + 2), key::none()},
    {14, '~', key::extended(key::kF1 + 3), key::none()},
    {15, '~', key::extended(key::kF1 + 4), key::none()},
    {17, '~', key::extended(key::kF1 + 5), key::none()},
    {18, '~', key::extended(key::kF1 + 6), key::none()},
    {19, '~', key::extended(key::kF1 + 7), key::none()},
    {20, '~', key::extended(key::kF1 + 8), key::none()},
    {21, '~', key::extended(key::kF1 + 9), key::none()},
    {8, '^', key::extended(key::kCtrlEnd), key::none()},
};

Key fixedSequenceKey(std::string_view afterEscape) {
    for (const auto& row : kFixedSequences) {
        if (row.bytes == afterEscape) return row.key;
    }
    return key::none();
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

template <typename Row>
Key withModifier(const Row& row, Modifier modifier) {
    switch (modifier) {
        case Modifier::None:
            return row.plain;
        case Modifier::Ctrl:
            return row.ctrl;
        case Modifier::Other:
            break;
    }
    return key::none();
}

Key letterKey(std::uint8_t final, Modifier modifier) {
    for (const auto& row : kLetterKeys) {
        if (row.final == final) return withModifier(row, modifier);
    }
    return key::none();
}

Key numberedKey(const Parameters& parameters, std::uint8_t final) {
    for (const auto& row : kNumberedKeys) {
        if (row.number != parameters.first || row.final != final) continue;
        if (final == '^' && parameters.count != 1) return key::none();
        return withModifier(row, modifierOf(parameters.second));
    }
    return key::none();
}

// ESC [ parameters final.
Key controlSequenceKey(std::string_view parameterText, std::uint8_t final) {
    const auto parameters = parseParameters(parameterText);
    if (!parameters) return key::none();
    if (final == '~' || final == '^') return numberedKey(*parameters, final);
    if (parameters->count == 2 && parameters->first > 1) return key::none();
    // ESC [ 1 ; 5 D, and the older ESC [ 5 D.
    return letterKey(final,
                     modifierOf(parameters->count == 2 ? parameters->second : parameters->first));
}

// ESC O parameters final: application mode, and xterm's modifier in either place.
Key singleShiftKey(std::string_view parameterText, std::uint8_t final) {
    const auto parameters = parseParameters(parameterText);
    if (!parameters) return key::none();
    if (parameters->count == 0) {
        const char bytes[] = {'O', static_cast<char>(final)};
        const Key fixed = fixedSequenceKey({bytes, sizeof bytes});
        if (fixed.isKey()) return fixed;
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
    return decodedKey(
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
    return decodedKey(key::ordinary(*byte), length);
}

KeyDecoding decodeEscape(std::string_view bytes, MoreInput more) {
    if (bytes.size() == 1) {
        return more == MoreInput::MayFollow ? needMore()
                                            : decodedKey(key::ordinary(key::kEscape), 1);
    }
    const std::uint8_t next = at(bytes, 1);
    if (next == kEsc) {
        return decodedKey(key::ordinary(key::kEscape), 1);  // Esc, and the second ESC starts anew
    }
    if (next == '[') {
        if (bytes.size() == 2) {
            return more == MoreInput::MayFollow ? needMore() : dropped(2);
        }
        if (at(bytes, 2) != '[') return decodeIntroduced(bytes, more, true);
        // The Linux console's ESC [ [ and one byte more.
        if (bytes.size() == 3) {
            return more == MoreInput::MayFollow ? needMore() : dropped(3);
        }
        const Key key = fixedSequenceKey(bytes.substr(1, 3));
        if (key.isKey()) return decodedKey(key, 4);
        return dropped(isFinal(at(bytes, 3)) ? 4 : 3);
    }
    if (next == 'O') {
        if (bytes.size() == 2) {
            // Nothing followed: Alt+O.
            return more == MoreInput::MayFollow
                       ? needMore()
                       : decodedKey(key::extended(key::letterScanCode('O')), 2);
        }
        return decodeIntroduced(bytes, more, false);
    }
    if (isLetter(next)) {
        return decodedKey(key::extended(key::letterScanCode(static_cast<char>(next))), 2);
    }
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
    for (const auto& row : kSingleBytes) {
        if (row.byte == first) return decodedKey(row.key, 1);
    }
    return decodedKey(key::ordinary(first), 1);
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
