#pragma once
// The one-line progress bar of a long command-line run, on standard error when that is a
// terminal: the users done of the total, the rate and the time left, e.g.
//   [##########..........]  412/1000 users  2301/s  0:00 left
// It is redrawn in place at most ten times a second, the first time a tenth of a second after
// the start (a run shorter than that shows none), and cleared from the line at the end, so that
// nothing of it is left in a terminal's scrollback or in a file standard error goes to.

#include <chrono>
#include <cstdint>
#include <string>

namespace veldor {

using ProgressClock = std::chrono::steady_clock;

// The line for `done` of `total` users after `elapsed`, at most `width` - 1 columns so that the
// terminal never wraps it. Without a rate yet (nothing done) the rate and time left show "--".
std::string progressLine(std::int64_t done, std::int64_t total, ProgressClock::duration elapsed,
                         int width);

// The least time between two draws.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

class ProgressBar {
  public:
    // Draws on `descriptor` only when it is a terminal.
    ProgressBar(int descriptor, std::int64_t total);
    ~ProgressBar() { clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Draws the line for `done` users when the last draw is at least kProgressInterval ago.
    void update(std::int64_t done);
    // Erases the line when one was drawn.
    void clear();

  private:
    int descriptor_;
    bool terminal_;
    std::int64_t total_;
    ProgressClock::time_point start_;
    ProgressClock::time_point lastDraw_;
    bool drawn_ = false;
};

}  // namespace veldor
