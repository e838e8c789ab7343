/*
 * Pins the exact text of the progress line for given counts, elapsed time and terminal width, then
 * sweeps widths to check that its length stays below the terminal's width.
 */
#include "cli/progress_bar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace veldor {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ProgressBar, ShowsTheUsersDoneTheRateAndTheTimeLeft) {
    struct Case {
        std::int64_t done, total;
        ProgressClock::duration elapsed;
        int width;
        std::string line;
    };
    // Thirty cells is the full bar at width 80; 1 of 100000 is too small a share to fill one.
    const std::string empty(30, '.');
    const Case cases[] = {
        {0, 1000, seconds(0), 80, std::string("[") + empty + "]  0/1000 users  --/s  --:-- left"},
        {412, 1000, seconds(2), 80,
         std::string("[") + std::string(12, '#') + std::string(18, '.') +
             "]  412/1000 users  206/s  0:03 left"},
        {1000, 1000, milliseconds(500), 80,
         std::string("[") + std::string(30, '#') + "]  1000/1000 users  2000/s  0:00 left"},
        {1, 100000, seconds(1), 80,
         std::string("[") + empty + "]  1/100000 users  1/s  27:46:39 left"},
        {30, 600, seconds(1), 80,
         std::string("[#") + std::string(29, '.') + "]  30/600 users  30/s  0:19 left"},
        // A narrower terminal shortens the bar; too narrow for it, the counts alone are cut.
        {412, 1000, seconds(2), 60,
         std::string("[") + std::string(9, '#') + std::string(14, '.') +
             "]  412/1000 users  206/s  0:03 left"},
        {412, 1000, seconds(2), 40, "412/1000 users  206/s  0:03 left"},
        {412, 1000, seconds(2), 20, "412/1000 users  206"},
        {412, 1000, seconds(2), 1, ""},
    };
    for (const Case& c : cases) {
        // Five cases share 412 done, so the width tells them apart in a failure.
        SCOPED_TRACE(std::to_string(c.done) + " at width " + std::to_string(c.width));
        EXPECT_EQ(progressLine(c.done, c.total, c.elapsed, c.width), c.line);
    }
}

TEST(ProgressBar, NeverFillsTheLastColumnSoTheTerminalNeverWraps) {
    for (int width = 0; width <= 200; ++width) {
        const std::string line = progressLine(123456, 1000000, seconds(7), width);
        // The floor of 1 makes width 0 expect an empty line, as width 1 does.
        EXPECT_LT(static_cast<int>(line.size()), std::max(width, 1)) << "width " << width;
    }
}

}  // namespace
}  // namespace veldor
