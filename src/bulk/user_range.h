#pragma once
// The users a command-line mode runs over, as --users gives them: "5" (user 5 alone), "10-20"
// (users 10 to 20) or "1-" (user 1 to the last). Numbers are decimal digits alone, from 1; the
// last is not below the first. Without --users a mode runs over every user, 1 to userCount.

#include <cstdint>
#include <optional>
#include <string_view>

namespace veldor {

struct UserRange {
    std::int64_t first = 1;
    std::optional<std::int64_t> last;  // none: to the last user of the board
    friend bool operator==(const UserRange&, const UserRange&) = default;
};

// The range the text writes, or nothing when it is not one of the three forms.
std::optional<UserRange> parseUserRange(std::string_view text);

// The users of a board of `userCount` users that the range names: the range cut at the last
// user. Nothing when it names none (its first user lies past the end of the board).
struct UserSpan {
    std::int64_t first = 1;
    std::int64_t last = 0;
    std::int64_t count() const { return last - first + 1; }
    friend bool operator==(const UserSpan&, const UserSpan&) = default;
};
std::optional<UserSpan> usersOnBoard(const UserRange& range, std::int64_t userCount);

}  // namespace veldor
