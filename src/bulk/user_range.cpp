/*
 * Reads a user range from text, then fits it to a board. Parsing knows no board size, so a range
 * past the end still parses and only usersOnBoard turns it down.
 */
#include "bulk/user_range.h"

#include <algorithm>
#include <charconv>

namespace veldor {

namespace {

// A user number: one or more decimal digits, at least 1, within the 64-bit range.
std::optional<std::int64_t> userNumber(std::string_view digits) {
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large for 64 bits sets error; "0" converts but fails the last test.
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<UserRange> parseUserRange(std::string_view text) {
    const std::size_t dash = text.find('-');
    // Without a dash, substr(0, npos) is the whole text; "-5" leaves an empty first number, which
    // is refused.
    const auto first = userNumber(text.substr(0, dash));
    if (!first) return std::nullopt;
    if (dash == std::string_view::npos) return UserRange{*first, *first};
    const std::string_view rest = text.substr(dash + 1);
    if (rest.empty()) return UserRange{*first, std::nullopt};
    // Only the first dash splits: "1-2-3" leaves "2-3", which is refused here.
    const auto last = userNumber(rest);
    if (!last || *last < *first) return std::nullopt;
    return UserRange{*first, *last};
}

std::optional<UserSpan> usersOnBoard(const UserRange& range, std::int64_t userCount) {
    if (range.first > userCount) return std::nullopt;
    // With 15 users, "10-20" and "10-" both give 10 to 15. The check above keeps first from
    // passing last.
    return UserSpan{range.first, std::min(range.last.value_or(userCount), userCount)};
}

}  // namespace veldor
