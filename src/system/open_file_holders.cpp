#include "system/open_file_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

namespace veldor {
namespace {

// A directory read entry by entry, closed with its scope.
class DirectoryReader {
  public:
    // The directory `name` under the directory `parent` (AT_FDCWD: the current one); nothing
    // open when it cannot be opened.
    DirectoryReader(int parent, const char* name) {
        const int descriptor = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) return;
        directory_ = ::fdopendir(descriptor);
        if (directory_ == nullptr) ::close(descriptor);
    }
    ~DirectoryReader() {
        if (directory_ != nullptr) ::closedir(directory_);
    }
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    bool isOpen() const { return directory_ != nullptr; }
    int descriptor() const { return ::dirfd(directory_); }
    // The next entry's name, or null at the end (or on a failed read: what was read stands).
    const char* next() {
        const dirent* entry = ::readdir(directory_);
        return entry == nullptr ? nullptr : entry->d_name;
    }

  private:
    DIR* directory_ = nullptr;
};

// The number a name of digits alone spells: a process under /proc, a descriptor under fd.
template <typename Number>
std::optional<Number> numberNamed(std::string_view name) {
    Number number{};
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size() || name.empty()) {
        return std::nullopt;
    }
    return number;
}

// The device and the inode of the file the descriptor entry `name` of the fd directory
// `descriptors` holds. The stat of an entry there is that of the file the descriptor holds: no
// name of it is looked up, and nothing is opened. Only what the kernel has is asked for
// (AT_STATX_DONT_SYNC), so that a file on a network mount whose server does not answer cannot
// hold the look; a kernel without statx is asked by fstatat.
bool identityOf(int descriptors, const char* name, dev_t& device, ino_t& inode) {
    struct statx status {};
    if (::statx(descriptors, name, AT_STATX_DONT_SYNC, STATX_INO, &status) == 0) {
        device = makedev(status.stx_dev_major, status.stx_dev_minor);
        inode = status.stx_ino;
        return true;
    }
    if (errno != ENOSYS) return false;
    struct stat plain {};
    if (::fstatat(descriptors, name, &plain, 0) != 0) return false;
    device = plain.st_dev;
    inode = plain.st_ino;
    return true;
}

// Whether one of the descriptors listed in `descriptors` (a process's fd directory) holds the
// file.
bool holds(DirectoryReader& descriptors, dev_t device, ino_t inode) {
    while (const char* name = descriptors.next()) {
        if (!numberNamed<int>(name)) continue;  // "." and ".."
        dev_t heldDevice = 0;
        ino_t heldInode = 0;
        if (!identityOf(descriptors.descriptor(), name, heldDevice, heldInode)) continue;
        if (heldDevice == device && heldInode == inode) return true;
    }
    return false;
}

// /proc/PID/comm without its closing line end; empty when it cannot be read.
std::string processName(int proc, const std::string& pid) {
    const std::string path = pid + "/comm";
    const int descriptor = ::openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {};
    char buffer[64];
    ssize_t length;
    do {
        length = ::read(descriptor, buffer, sizeof buffer);
    } while (length < 0 && errno == EINTR);
    ::close(descriptor);
    if (length <= 0) return {};
    std::string name(buffer, static_cast<std::size_t>(length));
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

}  // namespace

std::vector<FileHolder> processesHoldingOpen(dev_t device, ino_t inode) {
    std::vector<FileHolder> holders;
    DirectoryReader processes(AT_FDCWD, "/proc");
    if (!processes.isOpen()) return holders;
    const pid_t self = ::getpid();
    while (const char* name = processes.next()) {
        const auto pid = numberNamed<pid_t>(name);
        if (!pid || *pid == self) continue;
        const std::string fd = std::string(name) + "/fd";
        DirectoryReader descriptors(processes.descriptor(), fd.c_str());
        if (!descriptors.isOpen() || !holds(descriptors, device, inode)) continue;
        holders.push_back({*pid, processName(processes.descriptor(), name)});
    }
    std::sort(holders.begin(), holders.end(),
              [](const FileHolder& a, const FileHolder& b) { return a.pid < b.pid; });
    return holders;
}

std::vector<FileHolder> processesHoldingOpen(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    return processesHoldingOpen(status.st_dev, status.st_ino);
}

}  // namespace veldor
