#pragma once
// The range of conferences the account screen shows, and its page rules: pages of at most 13
// conferences, 1 to 13, 14 to 26 and so on, the last one ending at the conference count; the
// next and previous pages wrap around.

#include <cstdint>

namespace veldor {

constexpr std::int64_t kPageSize = 13;

struct PageWindow {
    std::int64_t first = 1;  // conference index of the first row
    std::int64_t last = 0;   // conference index of the last row; below first when empty
    friend bool operator==(const PageWindow&, const PageWindow&) = default;
};

PageWindow firstPage(std::int64_t conferenceCount);
PageWindow nextPage(PageWindow page, std::int64_t conferenceCount);
PageWindow previousPage(PageWindow page, std::int64_t conferenceCount);

}  // namespace veldor
