#pragma once
// Boards with files of many gigabytes that cost no disk: a file is lengthened with a hole, and a
// record may be put far out in it. The checks compare such files by their length, the space they
// take and their first MiB, never by reading them whole; the same space taken shows that nothing
// was written into a hole. Also how far a process has read, to tell that a long loop is under way.
//
// Header-only, like tmux_session.h, so that any *_test.cpp of this directory can include it.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace veldor::testing {

// Makes the file `length` bytes long; what it gains is a hole. False when the file system
// refuses a file that long.
inline bool lengthenSparse(const std::string& path, std::int64_t length) {
    return ::truncate(path.c_str(), static_cast<off_t>(length)) == 0;
}

// Writes `bytes` at `offset` (from 0), leaving every other byte as it is.
inline bool writeAt(const std::string& path, std::int64_t offset,
                    std::span<const std::uint8_t> bytes) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool written = ::pwrite(descriptor, bytes.data(), bytes.size(), offset) ==
                         static_cast<ssize_t>(bytes.size());
    ::close(descriptor);
    return written;
}

struct FileState {
    std::int64_t length = 0;
    std::int64_t blocks = 0;         // the space taken, in units of 512 bytes
    std::vector<std::uint8_t> head;  // the first MiB
    bool operator==(const FileState&) const = default;
};

// Every regular file under `root` by its path relative to `root`, and every directory (with an
// empty state and a trailing "/").
inline std::map<std::string, FileState> fileStatesOf(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, FileState> states;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(item.path(), root).string();
        if (item.is_directory()) {
            states[relative + "/"];
            continue;
        }
        struct stat status {};
        if (::lstat(item.path().c_str(), &status) != 0) continue;
        FileState& state = states[relative];
        state.length = status.st_size;
        state.blocks = status.st_blocks;
        if (!S_ISREG(status.st_mode)) continue;
        std::ifstream in(item.path(), std::ios::binary);
        state.head.resize(1 << 20);
        in.read(reinterpret_cast<char*>(state.head.data()),
                static_cast<std::streamsize>(state.head.size()));
        state.head.resize(static_cast<std::size_t>(in.gcount()));
    }
    return states;
}

// The bytes the process has read so far through read calls of any kind ("rchar"), or 0.
inline std::uint64_t bytesReadBy(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    std::uint64_t value = 0;
    while (in >> name >> value) {
        if (name == "rchar:") return value;
    }
    return 0;
}

// The machine's physical memory in bytes.
inline std::uint64_t physicalMemory() {
    return static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
           static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace veldor::testing
