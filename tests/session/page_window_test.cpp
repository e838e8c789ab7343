/*
 * Checks how the conference list is paged: the first window for a count, and the windows the right
 * and left arrows lead to. A table spells out both walks for chosen counts, each step starting
 * from the page the last one returned. A sweep over many counts then collects pages with nextPage
 * alone, checks that they tile the range, and holds previousPage against that same list.
 */
#include "session/page_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/case_name.h"

namespace veldor {

// Found by argument-dependent lookup, so it stands in the page's namespace.
static std::ostream& operator<<(std::ostream& out, const PageWindow& page) {
    return out << page.first << ".." << page.last;
}

namespace {

struct PagingCase {
    std::int64_t conferenceCount;
    PageWindow first;
    std::vector<PageWindow> nextPages;      // right arrow from the first page, until it wraps
    std::vector<PageWindow> previousPages;  // left arrow from the first page, until it wraps
};

std::string countName(const PagingCase& c) {
    return std::to_string(c.conferenceCount) + " conferences";
}

class PagingSequence : public ::testing::TestWithParam<PagingCase> {};

TEST_P(PagingSequence, WrapsAroundBothWays) {
    const PagingCase& c = GetParam();
    EXPECT_EQ(firstPage(c.conferenceCount), c.first);

    PageWindow page = c.first;
    for (const PageWindow& expected : c.nextPages) {
        page = nextPage(page, c.conferenceCount);
        EXPECT_EQ(page, expected) << "next page from " << page;
    }
    page = c.first;
    for (const PageWindow& expected : c.previousPages) {
        page = previousPage(page, c.conferenceCount);
        EXPECT_EQ(page, expected);
    }
}

// No conferences give the empty window 1..0, and both arrows stay on it. 14 is the first count
// that needs a second page, 14..14.
INSTANTIATE_TEST_SUITE_P(
    Counts, PagingSequence,
    ::testing::Values(PagingCase{0, {1, 0}, {{1, 0}}, {{1, 0}}},
                      PagingCase{5, {1, 5}, {{1, 5}}, {{1, 5}}},
                      PagingCase{13, {1, 13}, {{1, 13}}, {{1, 13}}},
                      PagingCase{14, {1, 13}, {{14, 14}, {1, 13}}, {{14, 14}, {1, 13}}},
                      PagingCase{26, {1, 13}, {{14, 26}, {1, 13}}, {{14, 26}, {1, 13}}},
                      PagingCase{40,
                                 {1, 13},
                                 {{14, 26}, {27, 39}, {40, 40}, {1, 13}},
                                 {{40, 40}, {27, 39}, {14, 26}, {1, 13}}}),
    testing::NamedBy<countName>());

// For every count the right arrow walks pages 1-13, 14-26, ... that cover each conference
// exactly once, and the left arrow walks the same pages backwards.
TEST(Paging, PagesTileTheConferencesAndPreviousUndoesNext) {
    // Starts at 1 because the empty window 1..0 would fail the check that first is not above last.
    for (std::int64_t count = 1; count <= 80; ++count) {
        SCOPED_TRACE("conferenceCount " + std::to_string(count));
        std::vector<PageWindow> pages{firstPage(count)};
        while (true) {
            const PageWindow next = nextPage(pages.back(), count);
            if (next == pages.front()) break;
            // At 13 to a page, 80 conferences take 7 pages, so ten means the walk never came back;
            // the assertion ends what would be an endless loop.
            ASSERT_LT(pages.size(), 10u) << "no wrap";
            pages.push_back(next);
        }
        std::int64_t expectedFirst = 1;
        for (const PageWindow& page : pages) {
            EXPECT_EQ(page.first, expectedFirst);
            // Both ends are inclusive, so a full page 1..13 differs by 12.
            EXPECT_LE(page.last - page.first, kPageSize - 1);
            EXPECT_LE(page.first, page.last);
            expectedFirst = page.last + 1;
        }
        EXPECT_EQ(pages.back().last, count);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // Adding the size first keeps the unsigned index from wrapping below zero: with 4
            // pages, i = 0 gives 3, the last page.
            const PageWindow& before = pages[(i + pages.size() - 1) % pages.size()];
            EXPECT_EQ(previousPage(pages[i], count), before) << "from " << pages[i];
        }
    }
}

}  // namespace
}  // namespace veldor
