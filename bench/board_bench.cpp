// The costs that grow with the board, each beside its bare floor: plain system calls written
// here, nothing of the program's own code, in the same run.
//   StartUp      start-up on 32,767 conferences and 100,000 users, against one sequential read
//                of MCONF.DAT in 1 MiB blocks
//   Search       a search by name over 1,000,000 users (a 256 MB USERS.DAT) that matches the
//                last record, against one sequential read of USERS.DAT in 256 KiB blocks
//   NetworkPass  a network command over a network of 3,000 conferences (a 30,000-byte settings
//                record), turning the network on and off in turn, with its progress lines drawn
//                and rendered as terminal frames, against the calls the pass cannot do without:
//                MCONF.DAT read front to back twice (the list and the pass) and, per conference,
//                open, an exclusive lock on the record, pread, pwrite, unlock, close
//   Settings     one load and one save of a user's settings on the 3,000-conference board,
//                against open, a lock on the record, one pread or pwrite, unlock, close; each
//                case also counts its read and write system calls (from /proc/self/io)
//   NetworkBatch the command line's network change over 1,000 users on a board of 3,000
//                conferences in one network (30,000-byte records, a 30 MB USERS.SUP), turning it
//                on and off in turn, from VELDOR.CFG on, against the calls it cannot do without:
//                MCONF.DAT read front to back, then one open of USERS.SUP and per user an
//                exclusive lock on the record, pread, the network's entries set, pwrite, the
//                lock let go; and against the same without the locks
// Every bare buffer is aligned to a cache line, as the program's are.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "bare_calls.h"
#include "bench_boards.h"
#include "bulk/network_batch.h"
#include "commands/network_command.h"
#include "commands/user_selection.h"
#include "console/console.h"
#include "console/scripted_backend.h"
#include "core/startup.h"
#include "frame_counter.h"
#include "session/session.h"
#include "testing/board_builder.h"

namespace veldor {
namespace {

// ---- bare system calls ------------------------------------------------------------------------

// A buffer aligned to a cache line.
struct BareBuffer {
    explicit BareBuffer(std::size_t size) : size(size) {
        void* memory = nullptr;
        if (::posix_memalign(&memory, 64, size) != 0) throw std::bad_alloc();
        bytes.reset(static_cast<char*>(memory));
    }
    struct Free {
        void operator()(char* memory) const { std::free(memory); }
    };
    std::unique_ptr<char, Free> bytes;
    std::size_t size;
};

// Reads the whole file front to back in blocks of `blockSize` bytes; returns the bytes read.
std::size_t readSequentially(const std::string& path, std::size_t blockSize) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    static thread_local BareBuffer block(1 << 20);
    std::size_t total = 0;
    for (ssize_t got; (got = ::read(fd, block.bytes.get(), std::min(blockSize, block.size))) > 0;) {
        total += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return total;
}

// Opens the file read and write and takes an open file description lock on the range.
int openLocked(const std::string& path, short type, off_t offset, std::size_t length) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    if (!bare::lockRange(fd, type, offset, length)) throw std::runtime_error("cannot lock " + path);
    return fd;
}

// The read and write system calls this process has made so far.
struct SystemCalls {
    long long reads = 0;
    long long writes = 0;
};
SystemCalls systemCalls() {
    std::ifstream io("/proc/self/io");
    SystemCalls calls;
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "syscr:") calls.reads = value;
        if (name == "syscw:") calls.writes = value;
    }
    return calls;
}

// A console on scripted keys whose frames are rendered as the terminal would be sent them.
class RenderingBackend : public ScriptedBackend {
  public:
    void present(const Screen& screen) override { frames.render(screen); }
    FrameCounter frames;
};

// A board written once per run, with a session started on it for each case that asks.
struct StartedBoard {
    explicit StartedBoard(const testing::BoardPlan& plan)
        : board(plan), workingDirectory(board.root()), console(backend), session(console) {
        console.clearScreen();
        startUp(session);
        loadUserSettings(session);
    }
    testing::BoardDirectory board;
    testing::ScopedWorkingDirectory workingDirectory;
    RenderingBackend backend;
    Console console;
    Session session;
};

// ---- start-up -------------------------------------------------------------------------------

const testing::BoardDirectory& startUpBoard() {
    static const testing::BoardDirectory board = [] {
        testing::BoardPlan plan;
        plan.users.resize(100'000);
        plan.conferences.reserve(32'767);
        for (int c = 1; c <= 32'767; ++c) {
            plan.conferences.push_back({.name = "Conference " + std::to_string(c),
                                        .networkFlag = static_cast<std::int16_t>(c % 2),
                                        .networkName = c % 2 ? "FidoNet" : "",
                                        .highMessage = c * 31});
        }
        plan.fileAreaCount = 4;
        return testing::BoardDirectory(plan);
    }();
    return board;
}

void BM_StartUp_LoadConferenceTable(benchmark::State& state) {
    const auto& board = startUpBoard();
    testing::ScopedWorkingDirectory workingDirectory(board.root());
    ScriptedBackend backend;
    Console console(backend);
    for (auto _ : state) {
        Session session(console);
        startUp(session);
        benchmark::DoNotOptimize(session.conference(session.conferenceCount));
    }
}
BENCHMARK(BM_StartUp_LoadConferenceTable)->Unit(benchmark::kMillisecond);

void BM_StartUp_BareReadOfConferenceFile(benchmark::State& state) {
    const std::string path = startUpBoard().dataFile("MCONF.DAT");
    for (auto _ : state) benchmark::DoNotOptimize(readSequentially(path, 1 << 20));
}
BENCHMARK(BM_StartUp_BareReadOfConferenceFile)->Unit(benchmark::kMillisecond);

// ---- search ---------------------------------------------------------------------------------

constexpr std::int64_t kSearchUsers = 1'000'000;

StartedBoard& searchBoard() {
    static StartedBoard started([] {
        testing::BoardPlan plan;
        plan.users.reserve(kSearchUsers);
        for (std::int64_t u = 1; u <= kSearchUsers; ++u) {
            plan.users.push_back({bench::callerName(u), "12-24-95"});
        }
        plan.conferences = {{.name = "Main Board", .highMessage = 10}};
        return plan;
    }());
    return started;
}

void BM_Search_LastOfAMillionUsers(benchmark::State& state) {
    StartedBoard& started = searchBoard();
    const std::string wanted = "caller NUMBER " + std::to_string(kSearchUsers);
    for (auto _ : state) {
        started.backend.typeLine(wanted);
        searchUserCommand(started.session);
        if (started.session.currentUser != kSearchUsers) state.SkipWithError("not found");
        started.session.currentUser = 1;
    }
}
BENCHMARK(BM_Search_LastOfAMillionUsers)->Unit(benchmark::kMillisecond);

void BM_Search_BareReadOfUsersFile(benchmark::State& state) {
    const std::string path = searchBoard().board.dataFile("USERS.DAT");
    for (auto _ : state) benchmark::DoNotOptimize(readSequentially(path, 256 << 10));
}
BENCHMARK(BM_Search_BareReadOfUsersFile)->Unit(benchmark::kMillisecond);

// ---- network pass and settings --------------------------------------------------------------

constexpr std::int64_t kNetworkConferences = 3'000;

StartedBoard& networkBoard() {
    static StartedBoard started(bench::networkPassBoard(kNetworkConferences));
    return started;
}

void BM_NetworkPass_Command(benchmark::State& state) {
    StartedBoard& started = networkBoard();
    started.backend.frames.resetCount();  // the board lives on between runs of the case
    bool on = false;
    for (auto _ : state) {
        on = !on;
        started.backend.typeLine("1");
        if (on) {
            started.backend.typeLine("N");
            started.backend.typeLine("25");
            started.backend.typeLine("Y");
        } else {
            started.backend.typeLine("F");
        }
        networkCommand(started.session);
    }
    started.backend.frames.report(state, "frame_bytes_per_pass");
}
BENCHMARK(BM_NetworkPass_Command)->Unit(benchmark::kMillisecond);

void BM_NetworkPass_BareCalls(benchmark::State& state) {
    StartedBoard& started = networkBoard();
    const std::string conferences = started.board.dataFile("MCONF.DAT");
    const std::string path = started.board.dataFile("USERS.SUP");
    const SettingsLayout layout = started.board.layout();
    const auto length = static_cast<std::size_t>(layout.recordLength());
    const auto offset = static_cast<off_t>(layout.recordOffset(1));
    BareBuffer record(length);
    char queued = 0;
    for (auto _ : state) {
        queued ^= 1;
        benchmark::DoNotOptimize(readSequentially(conferences, 1 << 20));
        benchmark::DoNotOptimize(readSequentially(conferences, 1 << 20));
        for (std::int64_t c = 1; c <= kNetworkConferences; ++c) {
            const int fd = openLocked(path, F_WRLCK, offset, length);
            if (::pread(fd, record.bytes.get(), length, offset) != static_cast<ssize_t>(length)) {
                state.SkipWithError("short read");
            }
            record.bytes.get()[(c - 1) * kConferenceEntryLength] = queued;
            if (::pwrite(fd, record.bytes.get(), length, offset) != static_cast<ssize_t>(length)) {
                state.SkipWithError("short write");
            }
            bare::unlockAndClose(fd);
        }
    }
    state.counters["record_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_NetworkPass_BareCalls)->Unit(benchmark::kMillisecond);

// The read and write system calls of each run of the case, as counters.
class SystemCallCount {
  public:
    explicit SystemCallCount(benchmark::State& state) : state_(state), before_(systemCalls()) {}
    ~SystemCallCount() {
        const SystemCalls after = systemCalls();
        state_.counters["read_calls"] = benchmark::Counter(
            static_cast<double>(after.reads - before_.reads), benchmark::Counter::kAvgIterations);
        state_.counters["write_calls"] = benchmark::Counter(
            static_cast<double>(after.writes - before_.writes), benchmark::Counter::kAvgIterations);
    }

  private:
    benchmark::State& state_;
    SystemCalls before_;
};

void BM_Settings_LoadOneUser(benchmark::State& state) {
    StartedBoard& started = networkBoard();
    const SettingsFile settings = started.session.settingsFile();
    UserSettings loaded;  // kept from one load to the next, as the session keeps its own
    const SystemCallCount count(state);
    for (auto _ : state) {
        settings.loadUserSettings(2, loaded);
        benchmark::DoNotOptimize(loaded.entries.data());
    }
}
BENCHMARK(BM_Settings_LoadOneUser)->Unit(benchmark::kMicrosecond);

// User 2's record on the network board, for the bare settings calls.
struct BareUserTwo {
    BareUserTwo()
        : path(networkBoard().board.dataFile("USERS.SUP")),
          length(static_cast<std::size_t>(networkBoard().board.layout().recordLength())),
          offset(static_cast<off_t>(networkBoard().board.layout().recordOffset(2))),
          record(length) {}
    // Open, a lock on the record, one pread of it, unlock, close.
    ssize_t read() {
        const int fd = openLocked(path, F_RDLCK, offset, length);
        const ssize_t got = ::pread(fd, record.bytes.get(), length, offset);
        bare::unlockAndClose(fd);
        return got;
    }
    std::string path;
    std::size_t length;
    off_t offset;
    BareBuffer record;
};

void BM_Settings_BareLoadOneUser(benchmark::State& state) {
    BareUserTwo user;
    const SystemCallCount count(state);
    for (auto _ : state) benchmark::DoNotOptimize(user.read());
}
BENCHMARK(BM_Settings_BareLoadOneUser)->Unit(benchmark::kMicrosecond);

// ---- network change for every user ------------------------------------------------------------

constexpr std::int64_t kBatchUsers = 1'000;

const testing::BoardDirectory& batchBoard() {
    static const testing::BoardDirectory board(
        bench::networkBatchBoard(kBatchUsers, kNetworkConferences));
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
        runNetworkBatch(opened, {networks.members, {on, 25, true}, {1, kBatchUsers}, false},
                        counts);
        if (counts.changed != kBatchUsers * kNetworkConferences) state.SkipWithError("no change");
    }
    state.counters["record_bytes"] = static_cast<double>(board.layout().recordLength());
}
BENCHMARK(BM_NetworkBatch_Program)->Unit(benchmark::kMillisecond);

// Sets or clears the queued word of every entry of every user's record with plain calls, each
// user's read and write under an exclusive lock on the record when `locked`.
void bareNetworkBatch(benchmark::State& state, bool locked) {
    const auto& board = batchBoard();
    const std::string conferences = board.dataFile("MCONF.DAT");
    const std::string path = board.dataFile("USERS.SUP");
    const auto length = static_cast<std::size_t>(board.layout().recordLength());
    BareBuffer record(length);
    char queued = 0;
    for (auto _ : state) {
        queued ^= 1;
        benchmark::DoNotOptimize(readSequentially(conferences, 1 << 20));
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open " + path);
        for (std::int64_t u = 0; u < kBatchUsers; ++u) {
            const off_t offset = static_cast<off_t>(u) * static_cast<off_t>(length);
            if (locked && !bare::lockRange(fd, F_WRLCK, offset, length)) {
                state.SkipWithError("no lock");
            }
            if (::pread(fd, record.bytes.get(), length, offset) != static_cast<ssize_t>(length)) {
                state.SkipWithError("short read");
            }
            for (std::size_t e = 0; e < length; e += kConferenceEntryLength) {
                record.bytes.get()[e] = queued;
            }
            if (::pwrite(fd, record.bytes.get(), length, offset) != static_cast<ssize_t>(length)) {
                state.SkipWithError("short write");
            }
            if (locked) bare::lockRange(fd, F_UNLCK, offset, length);
        }
        ::close(fd);
    }
    state.counters["record_bytes"] = static_cast<double>(length);
}

void BM_NetworkBatch_BareCalls(benchmark::State& state) {
    bareNetworkBatch(state, true);
}
BENCHMARK(BM_NetworkBatch_BareCalls)->Unit(benchmark::kMillisecond);

void BM_NetworkBatch_BareCallsWithoutLocks(benchmark::State& state) {
    bareNetworkBatch(state, false);
}
BENCHMARK(BM_NetworkBatch_BareCallsWithoutLocks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veldor
