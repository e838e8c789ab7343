#include "session/page_window.h"

namespace veldor {

PageWindow firstPage(std::int64_t conferenceCount) {
    return {1, conferenceCount >= kPageSize ? kPageSize : conferenceCount};
}

PageWindow nextPage(PageWindow page, std::int64_t conferenceCount) {
    if (page.last + 1 > conferenceCount) return firstPage(conferenceCount);
    if (page.last + kPageSize > conferenceCount) return {page.last + 1, conferenceCount};
    return {page.last + 1, page.last + kPageSize};
}

PageWindow previousPage(PageWindow page, std::int64_t conferenceCount) {
    if (page.first - 1 < 1) {
        // From the first page to the last one; with no conferences that is the empty page.
        if (conferenceCount <= 0) return {1, 0};
        return {kPageSize * ((conferenceCount - 1) / kPageSize) + 1, conferenceCount};
    }
    return {page.first - kPageSize, page.first - 1};
}

}  // namespace veldor
