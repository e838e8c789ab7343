/*
 * Draws a one-line bar on a terminal and wipes it again. progressLine is pure arithmetic from
 * counts, elapsed time and width to text; ProgressBar adds the descriptor, the clock and whether a
 * line is showing. Other text for the same terminal should wait for clear, or it would run on from
 * the bar.
 */
#include "cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "system/standard_descriptors.h"

namespace veldor {

namespace {

constexpr int kDefaultWidth = 80;
constexpr int kLongestBar = 30;
constexpr int kShortestBar = 10;
constexpr std::string_view kErase = "\r\x1b[K";  // to the start of the line, then erase it

// m:ss, or h:mm:ss from an hour on.
std::string clockText(std::int64_t seconds) {
    const auto twoDigits = [](std::int64_t value) {
        return std::string(value < 10 ? "0" : "").append(std::to_string(value));
    };
    const std::int64_t hours = seconds / 3600;
    // 3725 seconds: 62 whole minutes leave 2 past the hour, giving 1:02:05.
    const std::int64_t minutes = seconds / 60 % 60;
    if (hours > 0) {
        return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds % 60);
    }
    return std::to_string(minutes) + ":" + twoDigits(seconds % 60);
}

int terminalWidth(int descriptor) {
    winsize size{};
    // A terminal that does not know its size may report 0 columns, which counts as no answer.
    if (::ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultWidth;
}

}  // namespace

std::string progressLine(std::int64_t done, std::int64_t total, ProgressClock::duration elapsed,
                         int width) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::string counts = "  " + std::to_string(done) + "/" + std::to_string(total) + " users  ";
    if (done > 0 && seconds > 0) {
        const double rate = static_cast<double>(done) / seconds;
        // Adding 0.5 rounds to the nearest second: 400 of 1000 after 2 s is 200/s, so 600 / 200
        // gives 0:03.
        const auto left = static_cast<std::int64_t>(static_cast<double>(total - done) / rate + 0.5);
        counts += std::to_string(static_cast<std::int64_t>(rate + 0.5)) + "/s  " + clockText(left) +
                  " left";
    } else {
        counts += "--/s  --:-- left";
    }
    // Takes off the last column, left free, and the two brackets. With 34 characters of counts,
    // width 80 leaves 43, capped to 30; width 46 leaves 9, too few for a bar.
    const int room = width - 1 - static_cast<int>(counts.size()) - 2;
    const int bar = std::min(kLongestBar, room);
    if (bar < kShortestBar) {
        // A narrow terminal: the counts alone, cut to fit.
        counts.erase(0, 2);
        // Keeps a negative size from reaching resize, where it would become a huge unsigned one.
        if (width <= 1) return {};
        if (static_cast<int>(counts.size()) > width - 1) counts.resize(width - 1);
        return counts;
    }
    // Rounded down, so 999 of 1000 fills 29 of 30; a total of 0 shows full.
    const auto filled =
        total > 0 ? static_cast<int>(static_cast<double>(bar) * static_cast<double>(done) /
                                     static_cast<double>(total))
                  : bar;
    std::string line(1, '[');
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(bar - filled), '.');
    return line.append(1, ']').append(counts);
}

// lastDraw_ is set from start_, so start_ must stay declared before it.
ProgressBar::ProgressBar(int descriptor, std::int64_t total)
    : descriptor_(descriptor),
      terminal_(::isatty(descriptor) == 1),
      total_(total),
      start_(ProgressClock::now()),
      lastDraw_(start_) {}

void ProgressBar::update(std::int64_t done) {
    if (!terminal_) return;
    const auto now = ProgressClock::now();
    if (now - lastDraw_ < kProgressInterval) return;
    lastDraw_ = now;
    drawn_ = true;
    // The bar is only a courtesy: a terminal that will not take it is left as it is.
    writeAll(descriptor_, std::string(kErase).append(progressLine(done, total_, now - start_,
                                                                  terminalWidth(descriptor_))));
}

void ProgressBar::clear() {
    // A repeated call writes nothing, so callers can clear freely before the destructor does.
    if (!drawn_) return;
    drawn_ = false;
    writeAll(descriptor_, kErase);
}

}  // namespace veldor
