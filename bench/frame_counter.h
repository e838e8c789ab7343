#pragma once
// Renders screens as the terminal back end would send them and counts the bytes, for the
// benchmarks that report bytes per frame.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "console/frame_renderer.h"
#include "console/screen.h"

namespace veldor {

class FrameCounter {
  public:
    // The bytes that turn the last frame into `screen`, added to the count.
    void render(const Screen& screen) {
        out_.clear();
        renderer_.render(screen, TerminalSize{}, out_);
        bytes_ += out_.size();
        benchmark::DoNotOptimize(out_.data());
    }
    // The next frame is sent whole, as the first one is.
    void forgetLastFrame() { renderer_.invalidate(); }
    // Frames rendered to set a case up are not counted.
    void resetCount() { bytes_ = 0; }
    std::size_t bytes() const { return bytes_; }

    // The bytes counted, per benchmark iteration, as the counter `name`.
    void report(benchmark::State& state, const char* name = "bytes_per_frame") const {
        state.counters[name] =
            benchmark::Counter(static_cast<double>(bytes_), benchmark::Counter::kAvgIterations);
    }

  private:
    FrameRenderer renderer_;
    std::string out_;
    std::size_t bytes_ = 0;
};

}  // namespace veldor
