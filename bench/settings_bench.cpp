// Loading and saving one user's settings on a board of 3,000 conferences: each is one open, one
// positioned read or write of the 30,040-byte record, and one close.

#include <benchmark/benchmark.h>

#include "data/settings.h"
#include "testing/board_builder.h"

namespace {

using namespace veldor;

constexpr std::int64_t kConferences = 3'000;
constexpr std::int64_t kFileAreas = 20;
constexpr std::int64_t kUsers = 200;

// Built on the first call and shared by both cases, which call this before their loops so that
// writing the board is not timed.
const testing::BoardDirectory& settingsBoard() {
    static const testing::BoardDirectory board = [] {
        testing::BoardSpec plan;
        plan.users.resize(kUsers);
        plan.conferences.resize(kConferences);
        plan.fileAreaCount = kFileAreas;
        plan.settings.assign(kUsers, testing::emptySettings(kConferences, kFileAreas));
        for (std::int64_t u = 0; u < kUsers; ++u) {
            // Fills conferences 1, 8, 15 up to 2997, 429 of each user's 3,000 entries. The largest
            // product, 199 * 2997 = 596,403, fits in 32 bits.
            for (std::int64_t c = 1; c <= kConferences; c += 7) {
                plan.settings[u].entry(c) = {1, 1, static_cast<std::int32_t>(u * c), -1};
            }
        }
        return testing::BoardDirectory(plan);
    }();
    return board;
}

void BM_LoadUserSettings(benchmark::State& state) {
    const auto& board = settingsBoard();
    FileTable files;
    const SettingsFile settings{files, board.dataFile("USERS.SUP"), board.layout()};
    std::int64_t user = 0;
    for (auto _ : state) {
        // Cycles through user numbers 1 to 200: 0 gives 1, 199 gives 200, and 200 wraps to 1.
        user = user % kUsers + 1;
        UserSettings loaded = settings.loadUserSettings(user);
        benchmark::DoNotOptimize(loaded.entries.data());
    }
    state.SetBytesProcessed(state.iterations() * board.layout().recordLength());
}
BENCHMARK(BM_LoadUserSettings)->Unit(benchmark::kMicrosecond);

void BM_SaveUserSettings(benchmark::State& state) {
    const auto& board = settingsBoard();
    FileTable files;
    const SettingsFile settings{files, board.dataFile("USERS.SUP"), board.layout()};
    // Loaded before the loop, so that only saving is timed.
    UserSettings user1 = settings.loadUserSettings(1);
    std::int64_t user = 0;
    for (auto _ : state) {
        user = user % kUsers + 1;
        // Puts user 1's settings over each user's record in turn, so a case run later on the
        // shared board can't count on the values it was built with.
        settings.saveUserSettings(user, user1);
    }
    state.SetBytesProcessed(state.iterations() * board.layout().recordLength());
}
BENCHMARK(BM_SaveUserSettings)->Unit(benchmark::kMicrosecond);

}  // namespace
