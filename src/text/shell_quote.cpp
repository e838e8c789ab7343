/*
 * Quotes a word for display in a shell's syntax. The word is cut into pieces, each a byte or a
 * whole UTF-8 character, with an escape where it can't be shown as it is. A first pass looks for
 * such an escape and so chooses between plain single quotes and the $'...' form, which a second
 * pass then writes piece by piece.
 */
#include "text/shell_quote.h"

#include <algorithm>
#include <cstdint>

#include "text/utf8.h"

namespace veldor {

namespace {

// How a byte (or the UTF-8 character that starts at it) is written in the $'...' form; empty
// when it stands as it is.
struct Piece {
    std::size_t length = 1;  // the bytes it covers
    std::string escape{};    // what it is written as; empty: the bytes themselves
};

// Two digits are written even for small values, so a hex digit that follows in the word stays
// apart from a two-digit escape: byte 1 and then "2" gives \x012, which is \x01 and "2".
std::string hexByte(std::uint8_t byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

// The word must not be empty, as its first byte is read at once.
Piece pieceAt(std::string_view word) {
    const auto byte = static_cast<std::uint8_t>(word[0]);
    if (byte < 0x20 || byte == 0x7F) {
        switch (byte) {
            case '\a':
                return {1, "\\a"};
            case '\b':
                return {1, "\\b"};
            case '\t':
                return {1, "\\t"};
            case '\n':
                return {1, "\\n"};
            case '\v':
                return {1, "\\v"};
            case '\f':
                return {1, "\\f"};
            case '\r':
                return {1, "\\r"};
            case 0x1B:
                return {1, "\\E"};
            default:
                return {1, hexByte(byte)};
        }
    }
    if (byte < 0x80) return {1, {}};
    const Utf8Step step = decodeUtf8Step(word);
    if (step.status != Utf8Step::Status::Character) return {1, hexByte(byte)};
    if (actsOnTheTerminal(step.codePoint)) {
        // A C1 or bidirectional control character: its bytes, each escaped, read back as the
        // same bytes.
        std::string escape;
        // U+202E, for example, is the bytes E2 80 AE and is written \xE2\x80\xAE.
        for (std::size_t i = 0; i < step.length; ++i) {
            escape += hexByte(static_cast<std::uint8_t>(word[i]));
        }
        return {step.length, escape};
    }
    return {step.length, {}};
}

bool standsAsItIs(std::string_view word) {
    for (std::size_t at = 0; at < word.size();) {
        const Piece piece = pieceAt(word.substr(at));
        if (!piece.escape.empty()) return false;
        at += piece.length;
    }
    return true;
}

}  // namespace

std::string shellQuoted(std::string_view word) {
    if (standsAsItIs(word)) return std::string("'").append(word).append("'");
    std::string quoted = "$'";
    for (std::size_t at = 0; at < word.size();) {
        const Piece piece = pieceAt(word.substr(at));
        if (!piece.escape.empty()) {
            quoted += piece.escape;
        } else if (word[at] == '\\' || word[at] == '\'') {
            quoted.append(1, '\\').append(1, word[at]);
        } else {
            quoted.append(word.substr(at, piece.length));
        }
        at += std::max<std::size_t>(piece.length, 1);
    }
    return quoted + "'";
}

std::string shellWord(std::string_view word) {
    // all_of is true for an empty word, hence the separate test; an empty word comes out as '' and
    // so stays visible as an argument.
    const bool bare = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_-./=:,+@%").find(c) != std::string_view::npos;
    });
    return bare ? std::string(word) : shellQuoted(word);
}

}  // namespace veldor
