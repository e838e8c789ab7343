#include "system/standard_descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "system/program_end.h"

namespace veldor {

namespace {

bool isClosed(int descriptor) {
    return ::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF;
}

// Opens `name` so that it lands on `descriptor`, the lowest closed number. True when it did.
bool openOn(int descriptor, const char* name, int flags) {
    int opened;
    do {
        opened = ::open(name, flags);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return false;
    if (opened == descriptor) return true;
    // Not the lowest free number after all: move it there.
    const bool moved = ::dup2(opened, descriptor) == descriptor;
    ::close(opened);
    return moved;
}

}  // namespace

ClosedDescriptors openClosedStandardDescriptors() {
    ClosedDescriptors closed;
    // In order from 0, so that each open lands on the number it fills: every lower one is open.
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (!isClosed(descriptor)) continue;
        (descriptor == STDIN_FILENO    ? closed.input
         : descriptor == STDOUT_FILENO ? closed.output
                                       : closed.error) = true;
        const int access = descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY;
        if (openOn(descriptor, "/dev/null", access)) continue;
        if (openOn(descriptor, "/", O_RDONLY | O_DIRECTORY)) continue;
        // Nothing can hold the number, so a board file would take it: end before opening any,
        // with the status of a run that failed.
        ::_exit(1);
    }
    return closed;
}

bool writeAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            if (terminationRequested()) return false;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{descriptor, POLLOUT, 0};
            if (::poll(&ready, 1, 1000) <= 0) return false;
        } else {
            if (written == 0) errno = EIO;
            return false;
        }
    }
    return true;
}

}  // namespace veldor
