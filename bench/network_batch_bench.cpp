// The command line's network change over 1,000 users on a board of 3,000 conferences in one
// network (30,000-byte settings records, a 30 MB USERS.SUP), each pass turning the network on
// and off in turn so that every entry changes, measured beside bare work in the same run:
//   NetworkBatch_Program       the board opened from VELDOR.CFG, the conferences scanned, then
//                              each user's record read, changed and written under its lock
//   NetworkBatch_BareCalls     the same records read and written once each with plain system
//                              calls: one open of USERS.SUP, per user one pread of the record,
//                              the network's entries set, one pwrite; no lock
//   NetworkBatch_BareLocked    the bare calls with an exclusive open file description lock
//                              taken and let go around each user's read and write

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/network_batch.h"
#include "core/startup.h"
#include "testing/board_builder.h"

namespace veldor {
namespace {

constexpr std::int64_t kBatchUsers = 1'000;
constexpr std::int64_t kBatchConferences = 3'000;

const testing::BoardDirectory& batchBoard() {
    static const testing::BoardDirectory board = [] {
        testing::BoardSpec plan;
        for (std::int64_t u = 1; u <= kBatchUsers; ++u) {
            plan.users.push_back({"Caller Number " + std::to_string(u), "01-01-96"});
        }
        for (std::int64_t c = 1; c <= kBatchConferences; ++c) {
            plan.conferences.push_back({.name = "Echo area number " + std::to_string(c),
                                        .networkFlag = 1,
                                        .isPrivate = static_cast<std::int16_t>(c % 5 == 0),
                                        .networkName = "InterLinkNet",
                                        .highMessage = static_cast<std::int32_t>(c * 97)});
        }
        plan.settings.assign(kBatchUsers, testing::emptySettings(kBatchConferences, 0));
        return testing::BoardDirectory(plan);
    }();
    return board;
}

void BM_NetworkBatch_Program(benchmark::State& state) {
    const auto& board = batchBoard();
    const std::string config = board.root() + "/VELDOR.CFG";
    static bool on = false;  // the board lives on between runs of the case
    for (auto _ : state) {
        on = !on;
        Board opened;
        openBoard(opened, config);
        const BoardNetworks networks = scanNetworks(opened, "InterLinkNet");
        BatchCounts counts;
        runNetworkBatch(opened, {networks.members, {on, 25, true}, {1, kBatchUsers}, false}, counts,
                        {}, {});
        if (counts.changed != kBatchUsers * kBatchConferences) state.SkipWithError("no change");
    }
    state.counters["record_bytes"] = static_cast<double>(board.layout().recordLength());
}
BENCHMARK(BM_NetworkBatch_Program)->Unit(benchmark::kMillisecond);

// Sets or clears the queued word of every entry of every user's record, with plain calls.
void bareBatch(benchmark::State& state, bool locked) {
    const auto& board = batchBoard();
    const std::string path = board.dataFile("USERS.SUP");
    const auto length = static_cast<std::size_t>(board.layout().recordLength());
    std::vector<std::uint8_t> record(length);
    std::uint8_t queued = 0;
    for (auto _ : state) {
        queued ^= 1;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open " + path);
        for (std::int64_t u = 0; u < kBatchUsers; ++u) {
            const off_t offset = static_cast<off_t>(u) * static_cast<off_t>(length);
            struct flock lock {};
            lock.l_whence = SEEK_SET;
            lock.l_start = offset;
            lock.l_len = static_cast<off_t>(length);
            if (locked) {
                lock.l_type = F_WRLCK;
                ::fcntl(fd, F_OFD_SETLK, &lock);
            }
            if (::pread(fd, record.data(), length, offset) != static_cast<ssize_t>(length)) {
                state.SkipWithError("short read");
            }
            for (std::size_t e = 0; e < length; e += kConferenceEntryLength) record[e] = queued;
            if (::pwrite(fd, record.data(), length, offset) != static_cast<ssize_t>(length)) {
                state.SkipWithError("short write");
            }
            if (locked) {
                lock.l_type = F_UNLCK;
                ::fcntl(fd, F_OFD_SETLK, &lock);
            }
        }
        ::close(fd);
    }
    state.counters["record_bytes"] = static_cast<double>(length);
}

void BM_NetworkBatch_BareCalls(benchmark::State& state) {
    bareBatch(state, false);
}
BENCHMARK(BM_NetworkBatch_BareCalls)->Unit(benchmark::kMillisecond);

void BM_NetworkBatch_BareLocked(benchmark::State& state) {
    bareBatch(state, true);
}
BENCHMARK(BM_NetworkBatch_BareLocked)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veldor
