// The cost of one redraw of the account screen with a full 13-row page: the model drawn from the
// session and the records read afresh, then the terminal frame rendered from it. Each case
// reports CPU time per redraw and the bytes the terminal is sent per frame:
//   FirstScreen      the renderer knows nothing yet and sends every cell
//   PageChange       pages 1-13 and 14-26 in turn, as the right and left arrows show them
//   UnchangedRedraw  the same page again, as after an abandoned command
// ModelOnly is the drawing alone, without the renderer, for comparison.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "console/scripted_backend.h"
#include "core/session.h"
#include "core/startup.h"
#include "frame_counter.h"
#include "screen/account_screen.h"
#include "testing/board_builder.h"

namespace veldor {
namespace {

// 120 users and 40 conferences over the local group and two networks, with settings for user 1
// on every conference, so both pages drawn hold 13 rows of realistic widths.
testing::BoardSpec benchBoard() {
    testing::BoardSpec board;
    for (int u = 1; u <= 120; ++u) {
        board.users.push_back({"Operator Number " + std::to_string(u), "03-14-94"});
    }
    const char* networks[] = {"", "FidoNet", "InterLinkNet"};
    for (int c = 1; c <= 40; ++c) {
        board.conferences.push_back({.name = "Conference of the board no. " + std::to_string(c),
                                     .networkFlag = static_cast<std::int16_t>(c % 3),
                                     .isPrivate = static_cast<std::int16_t>(c % 4 == 0),
                                     .networkName = networks[c % 3],
                                     .highMessage = 1000 * c + 17});
    }
    board.fileAreaCount = 8;
    board.settings.push_back(testing::emptySettings(40, 8));
    for (int c = 1; c <= 40; ++c) {
        board.settings[0].entry(c) = {static_cast<std::int16_t>(c % 2), 1, 1000 * c, 0};
    }
    return board;
}

// A started session on the bench board, with user 1's settings loaded and the first page set.
struct RedrawFixture {
    RedrawFixture()
        : board(benchBoard()), workingDirectory(board.root()), console(backend), session(console) {
        console.clearScreen();
        startUp(session);
        session.page = firstPage(session.conferenceCount);
        loadUserSettings(session);
    }

    void redraw(PageWindow page) {
        session.page = page;
        session.rowCounter = 0;
        drawAccountScreen(session);
    }

    testing::BoardDirectory board;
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
