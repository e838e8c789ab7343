#include "system/link_rule.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "system/program_end.h"

namespace veldor {

namespace {

// As many links as the system itself follows in one path before it gives up (ELOOP).
constexpr int kMostLinks = 40;
// A file swapped between the look and the open is looked at again, this many times at most.
constexpr int kMostLooks = 16;

// A descriptor closed when its scope ends.
class Held {
  public:
    explicit Held(int descriptor = -1) : descriptor_(descriptor) {}
    ~Held() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    int get() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }

  private:
    int descriptor_;
};

// openat, tried again when a signal interrupts it; a termination signal ends the run there,
// before anything is written.
int openAt(int directory, const char* name, int flags, mode_t mode = 0) {
    for (;;) {
        const int descriptor = ::openat(directory, name, flags | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EINTR) return descriptor;
        endIfTerminationRequested();
    }
}

// A path cut at its last "/": the directory ("." for a bare name, "/" for one at the root) and
// the last part ("." when the path names a directory, as "a/" does).
struct PathParts {
    std::string directory;
    std::string last;
};
PathParts splitPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path.empty() ? std::string(".") : path};
    std::string last = path.substr(slash + 1);  // empty for "/" alone
    return {slash == 0 ? std::string("/") : path.substr(0, slash),
            last.empty() ? std::string(".") : std::move(last)};
}

// The text of the link held by `link` (an O_PATH descriptor of it); false with errno set.
bool linkText(int link, std::string& text) {
    char buffer[4096];
    const ssize_t length = ::readlinkat(link, "", buffer, sizeof buffer);
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) == sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    text.assign(buffer, static_cast<std::size_t>(length));
    return true;
}

GuardedOpen failed(int error) {
    GuardedOpen open;
    open.error = error;
    return open;
}

GuardedOpen refused(GuardedOpen::Refusal refusal, uid_t owner = 0) {
    GuardedOpen open;
    open.refusal = refusal;
    open.linkOwner = owner;
    return open;
}

enum class Look { Done, Again };

// One look along the links from `name` to the file, and the open of it. Again: something was
// swapped under a name between the look and the open.
Look lookAndOpen(const std::string& name, int access, GuardedOpen& result) {
    PathParts parts = splitPath(name);
    Held directory(openAt(AT_FDCWD, parts.directory.c_str(), O_PATH | O_DIRECTORY));
    if (directory.get() < 0) {
        result = failed(errno);
        return Look::Done;
    }
    const uid_t self = ::geteuid();
    for (int links = 0;; ++links) {
        const Held here(openAt(directory.get(), parts.last.c_str(), O_PATH | O_NOFOLLOW));
        if (here.get() < 0) {
            if (errno != ENOENT) {
                result = failed(errno);
                return Look::Done;
            }
            // Nothing under the name. Where a link pointed here, nothing is made through it.
            if (links > 0) {
                result = refused(GuardedOpen::Refusal::LinkToNothing);
                return Look::Done;
            }
            const int made = openAt(directory.get(), parts.last.c_str(),
                                    access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0666);
            if (made >= 0) {
                result = GuardedOpen{};
                result.descriptor = made;
                result.created = true;
                return Look::Done;
            }
            if (errno == EEXIST) return Look::Again;  // made by someone else since the look
            result = failed(errno);
            return Look::Done;
        }
        struct stat status {};
        if (::fstat(here.get(), &status) != 0) {
            result = failed(errno);
            return Look::Done;
        }
        if (S_ISLNK(status.st_mode)) {
            if (status.st_uid != self && status.st_uid != 0) {
                result = refused(GuardedOpen::Refusal::ForeignLink, status.st_uid);
                return Look::Done;
            }
            if (links + 1 >= kMostLinks) {
                result = failed(ELOOP);
                return Look::Done;
            }
            // The text of this very link, which a swap of the name since cannot change.
            std::string target;
            if (!linkText(here.get(), target)) {
                result = failed(errno);
                return Look::Done;
            }
            parts = splitPath(target);
            Held next(openAt(directory.get(), parts.directory.c_str(), O_PATH | O_DIRECTORY));
            if (next.get() < 0) {
                result =
                    errno == ENOENT ? refused(GuardedOpen::Refusal::LinkToNothing) : failed(errno);
                return Look::Done;
            }
            directory = std::move(next);
            continue;
        }
        // Nothing but a regular file is opened: a directory and a socket are refused as their
        // open would refuse them, anything else (a device, a FIFO) as not a regular file.
        if (S_ISDIR(status.st_mode) || S_ISSOCK(status.st_mode)) {
            result = failed(S_ISDIR(status.st_mode) ? EISDIR : ENXIO);
            return Look::Done;
        }
        if (!S_ISREG(status.st_mode)) {
            result = refused(GuardedOpen::Refusal::NotRegular);
            return Look::Done;
        }
        Held opened(openAt(directory.get(), parts.last.c_str(), access | O_NOFOLLOW | O_NONBLOCK));
        if (opened.get() < 0) {
            // A link or nothing under the name now: swapped since the look.
            if (errno == ELOOP || errno == ENOENT) return Look::Again;
            result = failed(errno);
            return Look::Done;
        }
        struct stat now {};
        if (::fstat(opened.get(), &now) != 0) {
            result = failed(errno);
            return Look::Done;
        }
        if (now.st_dev != status.st_dev || now.st_ino != status.st_ino) return Look::Again;
        result = GuardedOpen{};
        result.descriptor = opened.release();
        return Look::Done;
    }
}

}  // namespace

GuardedOpen openFollowingOwnLinks(const std::string& name, int access) {
    GuardedOpen result = failed(ELOOP);
    for (int look = 0; look < kMostLooks; ++look) {
        if (lookAndOpen(name, access, result) == Look::Done) return result;
    }
    return failed(EAGAIN);
}

std::string refusalReason(const GuardedOpen& open) {
    switch (open.refusal) {
        case GuardedOpen::Refusal::ForeignLink: {
            const passwd* owner = ::getpwuid(open.linkOwner);
            const std::string name =
                owner != nullptr ? std::string(owner->pw_name) : std::to_string(open.linkOwner);
            return "a symbolic link owned by another user; not followed (veldor run as the "
                   "link's owner follows it, for example: runuser -u " +
                   name + " -- veldor)";
        }
        case GuardedOpen::Refusal::LinkToNothing:
            return "a symbolic link to a file that does not exist; no file is created through "
                   "a link";
        case GuardedOpen::Refusal::NotRegular:
            return "not a regular file";
        case GuardedOpen::Refusal::None:
            break;
    }
    return {};
}

}  // namespace veldor
