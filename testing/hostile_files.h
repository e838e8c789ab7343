#pragma once
// What a test puts in a board's place to see that the program writes the board's file and
// nothing else, made inside the test's own temporary directory and nowhere else: a device node
// of its own (never the machine's /dev/null or /dev/full, which a fault in the program could
// change for every other process of the machine), and a symbolic link that belongs to another
// user. Both need root: each maker answers why it could not make the thing (for the test's skip
// message), or an empty text when it is there.
//
// Header-only and POSIX alone, so that the tests of every layer can use it.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace veldor::testing {

// The user a foreign link belongs to: nobody, who owns nothing on the machine.
inline constexpr uid_t kOtherUser = 65534;

enum class Device {
    Null,  // takes every write, reads as empty: as character device 1,3
    Full,  // refuses every write with ENOSPC: as character device 1,7
};

// A character device of the kind at `path`, mode 0666.
inline std::string makeOwnDevice(const std::string& path, Device kind) {
    if (::geteuid() != 0) return "only root may make a device node (mknod)";
    const dev_t number = ::makedev(1, kind == Device::Null ? 3 : 7);
    if (::mknod(path.c_str(), S_IFCHR | 0666, number) != 0) {
        return std::string("mknod refused a device node here: ") + std::strerror(errno);
    }
    ::chmod(path.c_str(), 0666);  // whatever the umask
    // A file system mounted nodev keeps the node but refuses to open it.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        ::unlink(path.c_str());
        return std::string("the file system of the temporary directory refuses device nodes: ") +
               std::strerror(error);
    }
    ::close(descriptor);
    return {};
}

// Something at `path` that is not a regular file and takes writes without keeping them: a
// device of the test's own where one can be made, else a FIFO. True for the device.
inline bool makeDeviceOrFifo(const std::string& path, Device kind) {
    if (makeOwnDevice(path, kind).empty()) return true;
    ::mkfifo(path.c_str(), 0600);
    return false;
}

// A symbolic link at `path` to `target`, belonging to kOtherUser.
inline std::string makeForeignLink(const std::string& target, const std::string& path) {
    if (::geteuid() != 0) {
        return "only root may give a link to another user, and an ordinary user has no "
               "other user's link to follow";
    }
    if (::symlink(target.c_str(), path.c_str()) != 0) {
        return std::string("symlink: ") + std::strerror(errno);
    }
    if (::lchown(path.c_str(), kOtherUser, kOtherUser) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        return std::string("lchown: ") + std::strerror(error);
    }
    return {};
}

// Sees whether anything opens the file at `path` (a device node, a FIFO) from its making on:
// the system tells every open of it (IN_OPEN), but not a look at it that opens nothing (O_PATH).
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& path)
        : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (descriptor_ >= 0 && ::inotify_add_watch(descriptor_, path.c_str(), IN_OPEN) < 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }
    ~OpenWatch() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool watching() const { return descriptor_ >= 0; }
    // Whether an open was seen since the last call.
    bool opened() {
        alignas(inotify_event) char events[4096];
        bool seen = false;
        while (::read(descriptor_, events, sizeof events) > 0) seen = true;
        return seen;
    }

  private:
    int descriptor_;
};

}  // namespace veldor::testing
