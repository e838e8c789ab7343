// The cost of the screen model's work between two key polls: drawing a whole account-like screen,
// scrolling the dialog area, and the line editor showing its line again after every key. The
// Frame cases render that screen for the terminal and report the bytes sent per frame: the first
// full frame, a frame with nothing changed, and a frame after one whole 80-column row changed.

#include <benchmark/benchmark.h>

#include <string>

#include "console/console.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/scripted_backend.h"
#include "frame_counter.h"

namespace veldor {
namespace {

// 24 rows the way the account screen draws them: a cleared screen, then per row a few items in
// their own colours, numbers among them.
void drawAccountLikeScreen(Screen& screen) {
    screen.setColour(7, 1);
    screen.clearScreen();
    for (int row = 1; row <= kTextWindowRows; ++row) {
        screen.placeCursor(row, 1);
        screen.setColour(14, 1);
        screen.printText("Conf ", LineEnd::No);
        screen.printNumber(row * 7, LineEnd::No);
        screen.setColour(15, 1);
        screen.printText("A conference name of some length  ", LineEnd::No);
        screen.setColour(10, 1);
        screen.printText("Yes  No   ", LineEnd::No);
        screen.printNumber(123456 + row, LineEnd::No);
        screen.printNumber(654321 - row, LineEnd::No);
    }
}

void BM_DrawAccountLikeScreen(benchmark::State& state) {
    Screen screen;
    for (auto _ : state) {
        drawAccountLikeScreen(screen);
        benchmark::DoNotOptimize(screen.cell(24, 80));
    }
}
BENCHMARK(BM_DrawAccountLikeScreen);

void BM_LineEndOnRow24(benchmark::State& state) {
    Screen screen;
    drawAccountLikeScreen(screen);
    screen.placeCursor(24, 1);
    for (auto _ : state) {
        screen.printText("Conference number? ", LineEnd::Yes);
        benchmark::DoNotOptimize(screen.cell(23, 1));
    }
}
BENCHMARK(BM_LineEndOnRow24);

// A 255-byte line typed on row 24 key by key, so that it wraps and scrolls, then Enter.
void BM_ReadFullLine(benchmark::State& state) {
    ScriptedBackend backend;
    Console console(backend);
    const std::string line(255, 'x');
    for (auto _ : state) {
        console.placeCursor(24, 1);
        backend.typeLine(line);
        benchmark::DoNotOptimize(console.readLine());
    }
    state.SetItemsProcessed(state.iterations() * 256);  // keys
}
BENCHMARK(BM_ReadFullLine);

void BM_Frame_First(benchmark::State& state) {
    Screen screen;
    drawAccountLikeScreen(screen);
    FrameCounter frames;
    for (auto _ : state) {
        frames.forgetLastFrame();
        frames.render(screen);
    }
    frames.report(state);
}
BENCHMARK(BM_Frame_First);

void BM_Frame_Unchanged(benchmark::State& state) {
    Screen screen;
    drawAccountLikeScreen(screen);
    FrameCounter frames;
    frames.render(screen);
    frames.resetCount();
    for (auto _ : state) frames.render(screen);
    frames.report(state);
}
BENCHMARK(BM_Frame_Unchanged);

// Row 12 rewritten in full, in turn with two texts that differ in every cell, in two colours.
void BM_Frame_OneRowChanged(benchmark::State& state) {
    Screen screen;
    drawAccountLikeScreen(screen);
    FrameCounter frames;
    frames.render(screen);
    frames.resetCount();
    const std::string texts[] = {std::string(80, 'a'), std::string(80, 'b')};
    int turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        screen.placeCursor(12, 1);
        screen.setColour(turn ? 14 : 11, turn ? 1 : 4);
        screen.printText(texts[turn], LineEnd::No);
        frames.render(screen);
    }
    frames.report(state);
}
BENCHMARK(BM_Frame_OneRowChanged);

}  // namespace
}  // namespace veldor
