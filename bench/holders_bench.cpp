// The look for other processes that hold USERS.SUP open, made once before each command that
// writes: one scan of /proc, a stat of each descriptor of each process, against its bare floor,
// the same directories listed with readdir alone (no stat), in the same run. Each case runs as
// the machine stands and with 300 more sleeping processes of the benchmark's own (its children,
// ended when the case is done), and reports how many processes and descriptors /proc showed:
//   HoldersScan         processesHoldingOpen of a file no one holds (every descriptor looked at)
//   HoldersBareListing  opendir /proc, and each /proc/PID/fd read to its end

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "system/open_file_holders.h"

namespace veldor {
namespace {

// `count` children that sleep until they are ended, for as long as the value lives.
class SleepingProcesses {
  public:
    explicit SleepingProcesses(std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                for (;;) ::pause();
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~SleepingProcesses() {
        for (const pid_t child : children_) ::kill(child, SIGKILL);
        for (const pid_t child : children_) {
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    SleepingProcesses(const SleepingProcesses&) = delete;
    SleepingProcesses& operator=(const SleepingProcesses&) = delete;

  private:
    std::vector<pid_t> children_;
};

// A file of the benchmark's own that no process holds open.
std::string unheldFile() {
    static const std::string path = [] {
        const std::string name = (std::filesystem::temp_directory_path() /
                                  ("veldor-holders-" + std::to_string(::getpid())))
                                     .string();
        const int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0) std::abort();
        ::close(descriptor);
        std::atexit([] { std::filesystem::remove(path); });
        return name;
    }();
    return path;
}

// The processes and descriptor entries /proc shows now, with readdir alone.
void listProcesses(std::int64_t& processes, std::int64_t& descriptors) {
    processes = descriptors = 0;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        ++processes;
        const std::string path = std::string("/proc/") + entry->d_name + "/fd";
        if (DIR* fd = ::opendir(path.c_str())) {
            while (::readdir(fd) != nullptr) ++descriptors;
            ::closedir(fd);
        }
    }
    ::closedir(proc);
}

void report(benchmark::State& state) {
    std::int64_t processes = 0, descriptors = 0;
    listProcesses(processes, descriptors);
    state.counters["processes"] = static_cast<double>(processes);
    state.counters["fd_entries"] = static_cast<double>(descriptors);
}

void BM_HoldersScan(benchmark::State& state) {
    const std::string path = unheldFile();
    const SleepingProcesses sleeping(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(processesHoldingOpen(path));
    }
    report(state);
}
BENCHMARK(BM_HoldersScan)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_HoldersBareListing(benchmark::State& state) {
    const SleepingProcesses sleeping(state.range(0));
    for (auto _ : state) {
        std::int64_t processes = 0, descriptors = 0;
        listProcesses(processes, descriptors);
        benchmark::DoNotOptimize(descriptors);
    }
    report(state);
}
BENCHMARK(BM_HoldersBareListing)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veldor
