// The cost of one redraw of the account screen on the demo board (user 1, full 13-row pages):
// the model drawn from the session and the records read afresh, then the terminal frame rendered
// from it. Each case reports CPU time per redraw and the bytes the terminal is sent per frame:
//   FirstScreen      the renderer knows nothing yet and sends every cell
//   FirstPageChange  the first page change after start-up (conferences 1-13 to 14-26), whose
//                    screen is cleared in the colours the first redraw left, where the first one
//                    was cleared in the start colours
//   PageChange       pages 1-13 and 14-26 in turn, as the right and left arrows show them later
//   UnchangedRedraw  the same page again, as after an abandoned command
// ModelOnly is the drawing alone, without the renderer, for comparison.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "console/scripted_backend.h"
#include "core/key_bindings.h"
#include "core/startup.h"
#include "frame_counter.h"
#include "screen/account_screen.h"
#include "session/session.h"
#include "testing/board_builder.h"
#include "testing/demo_board.h"

namespace veldor {
namespace {

// The demo board, written once for every case.
const testing::BoardDirectory& demoBoardDirectory() {
    static const testing::BoardDirectory board(testing::demoBoard());
    return board;
}

// A started session on the demo board, with user 1's settings loaded and the first page set.
struct RedrawFixture {
    RedrawFixture()
        : workingDirectory(demoBoardDirectory().root()), console(backend), session(console) {
        console.clearScreen();
        startUp(session);
        session.page = firstPage(session.conferenceCount);
        loadUserSettings(session);
    }

    void redraw(PageWindow page) {
        session.page = page;
        drawAccountScreen(session, accountMenu());
    }

    testing::ScopedWorkingDirectory workingDirectory;
    ScriptedBackend backend;
    Console console;
    Session session;
};

constexpr PageWindow kFirstPage{1, 13};
constexpr PageWindow kSecondPage{14, 26};

void BM_Redraw_FirstScreen(benchmark::State& state) {
    RedrawFixture fixture;
    FrameCounter frames;
    for (auto _ : state) {
        frames.forgetLastFrame();
        fixture.redraw(kFirstPage);
        frames.render(fixture.console.screen());
    }
    frames.report(state);
}
BENCHMARK(BM_Redraw_FirstScreen);

// Each run starts a session afresh, untimed, as the program does: the screen cleared in the
// start colours, the first page drawn and rendered whole.
void BM_Redraw_FirstPageChange(benchmark::State& state) {
    FrameCounter frames;
    std::size_t pageChangeBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frames.forgetLastFrame();
        RedrawFixture fixture;
        fixture.redraw(kFirstPage);
        frames.render(fixture.console.screen());
        const std::size_t before = frames.bytes();
        state.ResumeTiming();
        fixture.redraw(kSecondPage);
        frames.render(fixture.console.screen());
        pageChangeBytes += frames.bytes() - before;
    }
    state.counters["bytes_per_frame"] = benchmark::Counter(static_cast<double>(pageChangeBytes),
                                                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Redraw_FirstPageChange)->Iterations(2000);

void BM_Redraw_PageChange(benchmark::State& state) {
    RedrawFixture fixture;
    FrameCounter frames;
    fixture.redraw(kFirstPage);
    frames.render(fixture.console.screen());
    frames.resetCount();
    bool second = false;
    for (auto _ : state) {
        second = !second;
        fixture.redraw(second ? kSecondPage : kFirstPage);
        frames.render(fixture.console.screen());
    }
    frames.report(state);
}
BENCHMARK(BM_Redraw_PageChange);

void BM_Redraw_UnchangedRedraw(benchmark::State& state) {
    RedrawFixture fixture;
    FrameCounter frames;
    // Twice, so the screen is cleared in the colour a redraw leaves, as every redraw after the
    // first one is.
    fixture.redraw(kFirstPage);
    fixture.redraw(kFirstPage);
    frames.render(fixture.console.screen());
    frames.resetCount();
    for (auto _ : state) {
        fixture.redraw(kFirstPage);
        frames.render(fixture.console.screen());
    }
    frames.report(state);
}
BENCHMARK(BM_Redraw_UnchangedRedraw);

void BM_Redraw_ModelOnly(benchmark::State& state) {
    RedrawFixture fixture;
    for (auto _ : state) {
        fixture.redraw(kFirstPage);
        benchmark::DoNotOptimize(fixture.console.screen().cell(19, 70));
    }
}
BENCHMARK(BM_Redraw_ModelOnly);

}  // namespace
}  // namespace veldor
