#include "system/file_watch.h"

#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace veldor {

namespace {

constexpr std::chrono::milliseconds kLookInterval{1000};

// What changes a file's bytes. Opening and closing it (the tool's own reads open USERS.SUP for
// reading and writing) are left out, or every redraw would wake the next one.
constexpr std::uint32_t kFileEvents = IN_MODIFY;
// A file replaced by a rename, created, or removed under its name.
constexpr std::uint32_t kDirectoryEvents =
    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;

// File systems that do not report to inotify what other machines write: network file systems,
// cluster file systems and FUSE (sshfs, and the file sharing of virtual machines).
bool reportsOtherWriters(const std::string& path) {
    struct statfs status {};
    if (::statfs(path.c_str(), &status) != 0) return true;
    constexpr std::array<unsigned long, 13> kUnreported{
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x65735546,  // FUSE
        0x01021997,  // 9P
        0x00C36400,  // Ceph
        0x5346414F,  // AFS
        0x6B414653,  // kAFS
        0x73757245,  // Coda
        0x564C,      // NCP
        0x7461636F,  // OCFS2
        0x01161970,  // GFS2
    };
    const auto type = static_cast<unsigned long>(status.f_type) & 0xFFFFFFFFul;
    return std::find(kUnreported.begin(), kUnreported.end(), type) == kUnreported.end();
}

}  // namespace

FileWatch::FileWatch(std::vector<std::string> paths, Reports reports) {
    if (reports == Reports::AsTheFileSystemSays) {
        descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    bool everyChangeReported = descriptor_ >= 0;
    for (const std::string& path : paths) {
        if (std::any_of(watched_.begin(), watched_.end(),
                        [&](const Watched& w) { return w.path == path; })) {
            continue;
        }
        Watched watched;
        watched.path = path;
        const std::size_t slash = path.rfind('/');
        watched.directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        watched.name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (descriptor_ >= 0) {
            watched.folder =
                ::inotify_add_watch(descriptor_, watched.directory.c_str(), kDirectoryEvents);
            watchFile(watched);
            // A file that exists but cannot be watched, or a directory that cannot be.
            if (watched.folder < 0 || (watched.file < 0 && errno != ENOENT)) {
                everyChangeReported = false;
            }
        }
        if (!reportsOtherWriters(watched.directory)) everyChangeReported = false;
        watched_.push_back(std::move(watched));
    }
    if (!everyChangeReported) lookInterval_ = kLookInterval;
}

FileWatch::~FileWatch() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

void FileWatch::watchFile(Watched& watched) {
    watched.file = ::inotify_add_watch(descriptor_, watched.path.c_str(), kFileEvents);
}

void FileWatch::pause() {
    if (descriptor_ < 0 || paused_) return;
    // Every watch goes, the directories' too: any watch on the file system makes the kernel
    // look for watchers at each of the tool's calls on it.
    for (Watched& watched : watched_) {
        if (watched.file >= 0) ::inotify_rm_watch(descriptor_, watched.file);
        if (watched.folder >= 0) ::inotify_rm_watch(descriptor_, watched.folder);
        watched.file = -1;
        watched.folder = -1;
    }
    paused_ = true;
}

void FileWatch::resume() {
    if (descriptor_ < 0 || !paused_) return;
    for (Watched& watched : watched_) {
        watched.folder =
            ::inotify_add_watch(descriptor_, watched.directory.c_str(), kDirectoryEvents);
        watchFile(watched);
    }
    paused_ = false;
}

bool FileWatch::drain() {
    if (descriptor_ < 0) return false;
    bool concerned = false;
    // Many events a read: a storm of other files' events is read in few calls.
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                concerned = true;  // events were lost: anything may have changed
                continue;
            }
            for (Watched& watched : watched_) {
                if (event.wd == watched.file) {
                    concerned = true;
                } else if (!paused_ && event.wd == watched.folder && event.len > 0 &&
                           watched.name == std::string_view(name)) {
                    // The name now stands for another file, or for none: watch what is there.
                    if (watched.file >= 0) ::inotify_rm_watch(descriptor_, watched.file);
                    watchFile(watched);
                    concerned = true;
                }
            }
        }
    }
    return concerned;
}

}  // namespace veldor
