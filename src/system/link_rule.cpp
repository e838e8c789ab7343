#include "system/link_rule.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "system/program_end.h"

namespace veldor {

namespace {

// As many links as the system itself follows in one path before it gives up (ELOOP).
constexpr int kMostLinks = 40;
// A file swapped between the look and the open is looked at again, this many times at most.
constexpr int kMostLooks = 16;

BetweenLookAndOpen gBetweenLookAndOpen = nullptr;
void betweenLookAndOpen(int directory, const std::string& name) {
    if (gBetweenLookAndOpen != nullptr) gBetweenLookAndOpen(directory, name.c_str());
}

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

// The parts of a path still to walk, the next one last. Where a file is wanted, a path that
// ends in "/" ends in ".", so that it names a directory, as the system's own walk has it; a
// path with no part at all (such as "/") is ".".
void pushParts(const std::string& path, std::vector<std::string>& parts, bool slashIsPart) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at) found.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (found.empty() || (slashIsPart && path.back() == '/')) found.emplace_back(".");
    parts.insert(parts.end(), found.rbegin(), found.rend());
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

GuardedOpen refused(GuardedOpen::Refusal refusal) {
    GuardedOpen open;
    open.refusal = refusal;
    return open;
}

GuardedOpen opened(int descriptor, bool created = false) {
    GuardedOpen open;
    open.descriptor = descriptor;
    open.created = created;
    return open;
}

// What the walk ends in: a file to open for `access`, or a directory to list.
enum class Goal { File, Directory };

struct Request {
    int access;
    Creation creation;
    Goal goal;
};

enum class Look { Done, Again };

// The path "/proc/self/fd/N" through which the file held by descriptor N opens again.
std::string heldPath(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}

// Opens, for `access`, the regular file held by `here` (an O_PATH descriptor) and standing as
// `name` in `directory`. Reopened through /proc, the open cannot reach anything but the file
// held. Where /proc is missing, or a process that gave up root may not look into its own entry
// there, it is opened by its name without following a link; a file swapped in since the look is
// then told by its inode (Again), having been opened without waiting (O_NONBLOCK).
Look openHeld(int directory, int here, const std::string& name, const struct stat& looked,
              int access, GuardedOpen& result) {
    const int flags = access | O_NONBLOCK | O_NOCTTY;
    betweenLookAndOpen(directory, name);
    Held file(openAt(AT_FDCWD, heldPath(here).c_str(), flags));
    if (file.get() < 0) {
        const int error = errno;
        const bool procUsable = (error != ENOENT && error != EACCES && error != EPERM) ||
                                Held(openAt(AT_FDCWD, heldPath(here).c_str(), O_PATH)).get() >= 0;
        if (procUsable) {
            result = failed(error);
            return Look::Done;
        }
        file = Held(openAt(directory, name.c_str(), flags | O_NOFOLLOW));
        if (file.get() < 0) {
            // A link or nothing under the name now: swapped since the look.
            if (errno == ELOOP || errno == ENOENT) return Look::Again;
            result = failed(errno);
            return Look::Done;
        }
    }
    struct stat now {};
    if (::fstat(file.get(), &now) != 0) {
        result = failed(errno);
        return Look::Done;
    }
    // Linked to a second name since the look: looked at again, and the rule for such files
    // applies.
    if (now.st_dev != looked.st_dev || now.st_ino != looked.st_ino ||
        now.st_nlink != looked.st_nlink) {
        return Look::Again;
    }
    result = opened(file.release());
    result.status = now;
    return Look::Done;
}

// The walk of one look: from the start of `name` along its parts and the links met, each part
// looked up in the directory held before it. Again: something was swapped under a name between
// the look and the open.
Look walk(const std::string& name, const Request& request, GuardedOpen& result) {
    // A relative path starts from the current directory itself (AT_FDCWD, which Held never
    // closes).
    Held directory(name[0] == '/' ? openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY) : AT_FDCWD);
    if (directory.get() == -1) {
        result = failed(errno);
        return Look::Done;
    }
    std::vector<std::string> parts;
    pushParts(name, parts, request.goal == Goal::File);
    std::string walked = name[0] == '/' ? "/" : "";  // the directory held, for a message
    bool lastThroughLink = false;  // the last part is one a link of the file's name gave
    int links = 0;
    const uid_t self = ::geteuid();
    while (!parts.empty()) {
        const std::string part = std::move(parts.back());
        parts.pop_back();
        const bool last = parts.empty();
        Held here(openAt(directory.get(), part.c_str(), O_PATH | O_NOFOLLOW));
        if (here.get() < 0) {
            const int error = errno;
            const bool linkToNothing =
                error == ENOENT && lastThroughLink && request.creation == Creation::IfMissing;
            if (linkToNothing) {
                result = refused(GuardedOpen::Refusal::LinkToNothing);
                return Look::Done;
            }
            if (error != ENOENT || !last || request.creation == Creation::Never) {
                result = failed(error);
                return Look::Done;
            }
            betweenLookAndOpen(directory.get(), part);
            const int made = openAt(
                directory.get(), part.c_str(),
                request.access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
            if (made >= 0) {
                result = opened(made, true);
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
        const bool onTheWay = !last;
        // A second name of a file or a link that is not its directory owner's: whoever linked it
        // there may have linked in anything of that user's.
        if (!S_ISDIR(status.st_mode) && status.st_nlink > 1) {
            struct stat holder {};
            if (::fstatat(directory.get(), "", &holder, AT_EMPTY_PATH) != 0) {
                result = failed(errno);
                return Look::Done;
            }
            if (status.st_uid != holder.st_uid) {
                result = refused(GuardedOpen::Refusal::SharedFile);
                result.owner = status.st_uid;
                result.directoryOwner = holder.st_uid;
                result.names = static_cast<unsigned long>(status.st_nlink);
                result.sharedLink = S_ISLNK(status.st_mode);
                if (onTheWay) result.onTheWay = walked + part;
                return Look::Done;
            }
        }
        if (S_ISLNK(status.st_mode)) {
            if (status.st_uid != self && status.st_uid != 0) {
                result = refused(GuardedOpen::Refusal::ForeignLink);
                result.owner = status.st_uid;
                if (onTheWay) result.onTheWay = walked + part;
                return Look::Done;
            }
            if (++links >= kMostLinks) {
                result = failed(ELOOP);
                return Look::Done;
            }
            // The text of this very link, which a swap of the name since cannot change.
            std::string target;
            if (!linkText(here.get(), target)) {
                result = failed(errno);
                return Look::Done;
            }
            if (target.empty()) {
                result = failed(ENOENT);
                return Look::Done;
            }
            if (target[0] == '/') {
                Held root(openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
                if (root.get() < 0) {
                    result = failed(errno);
                    return Look::Done;
                }
                directory = std::move(root);
                walked.assign(1, '/');  // (= "/" draws a false -Wrestrict from GCC 12 -O2)
            }
            if (last) lastThroughLink = true;
            pushParts(target, parts, last && request.goal == Goal::File);
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if (!last) {
                directory = std::move(here);
                if (part != ".") walked += part + "/";
                continue;
            }
            if (request.goal == Goal::File) {
                result = failed(EISDIR);
                return Look::Done;
            }
            const int listing = openAt(here.get(), ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK);
            result = listing >= 0 ? opened(listing) : failed(errno);
            return Look::Done;
        }
        if (!last || request.goal == Goal::Directory) {
            result = failed(ENOTDIR);
            return Look::Done;
        }
        // Nothing but a regular file is opened: a socket is refused as its open would refuse
        // it, anything else (a device, a FIFO) as not a regular file.
        if (S_ISSOCK(status.st_mode)) {
            result = failed(ENXIO);
            return Look::Done;
        }
        if (!S_ISREG(status.st_mode)) {
            result = refused(GuardedOpen::Refusal::NotRegular);
            return Look::Done;
        }
        return openHeld(directory.get(), here.get(), part, status, request.access, result);
    }
    result = failed(ENOENT);
    return Look::Done;
}

GuardedOpen lookAndOpen(const std::string& name, const Request& request) {
    if (name.empty()) return failed(ENOENT);
    GuardedOpen result = failed(ELOOP);
    for (int look = 0; look < kMostLooks; ++look) {
        if (walk(name, request, result) == Look::Done) return result;
    }
    return failed(EAGAIN);
}

std::string userName(uid_t user) {
    const passwd* entry = ::getpwuid(user);
    return entry != nullptr ? std::string(entry->pw_name) : std::to_string(user);
}

}  // namespace

GuardedOpen openFollowingOwnLinks(const std::string& name, int access, Creation creation) {
    return lookAndOpen(name, {access, creation, Goal::File});
}

void setBetweenLookAndOpen(BetweenLookAndOpen hook) {
    gBetweenLookAndOpen = hook;
}

GuardedOpen openDirectoryFollowingOwnLinks(const std::string& name) {
    return lookAndOpen(name, {O_RDONLY, Creation::Never, Goal::Directory});
}

std::string refusalReason(const GuardedOpen& open) {
    const std::string where =
        open.onTheWay.empty() ? std::string() : "on the way to it, " + open.onTheWay + " is ";
    switch (open.refusal) {
        case GuardedOpen::Refusal::ForeignLink:
            return where +
                   "a symbolic link owned by another user; not followed (veldor run as the "
                   "link's owner follows it, for example: runuser -u " +
                   userName(open.owner) + " -- veldor)";
        case GuardedOpen::Refusal::SharedFile:
            // Whoever runs the tool, such a file is refused: the way on is to see what it is.
            return where + (open.sharedLink ? "a symbolic link with " : "a file with ") +
                   std::to_string(open.names) + " names (hard links), owned by " +
                   userName(open.owner) + " in a directory of " + userName(open.directoryOwner) +
                   "; not opened, as anyone may have linked it there from elsewhere (if it is "
                   "the board's own, copy it to a file of one name and rename that over it)";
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
