#pragma once
// Opening a file that the tool writes, in a directory that another user may write. A symbolic
// link in the file's place is followed only when it belongs to the user the tool runs as or to
// root (the rule fs.protected_symlinks applies in sticky directories), and so is each link of a
// chain; a missing file is created only where no link stands (O_CREAT | O_EXCL | O_NOFOLLOW),
// never through one; and anything but a regular file is refused before it is opened at all.
// Each step holds what it looked at by a descriptor (O_PATH), and the open that follows must
// reach that same file, so nothing swapped in between a look and the open is ever written.
// The directories on the way are taken as the system resolves them.

#include <sys/types.h>

#include <string>

namespace veldor {

struct GuardedOpen {
    enum class Refusal {
        None,
        ForeignLink,    // a link that belongs to another user: not followed
        LinkToNothing,  // a link to a file that does not exist: nothing is created through it
        NotRegular,     // a directory, a device, a FIFO, a socket
    };
    int descriptor = -1;   // the file opened, or -1
    bool created = false;  // this open made it, empty
    Refusal refusal = Refusal::None;
    uid_t linkOwner = 0;  // ForeignLink: whose link it is
    int error = 0;        // no descriptor and no refusal: the system's errno
};

// Opens `name` for `access` (O_RDWR, O_WRONLY or O_RDONLY), without waiting (O_NONBLOCK) and
// closed on exec, creating it empty when nothing stands under its name, as above.
GuardedOpen openFollowingOwnLinks(const std::string& name, int access);

// Why a refused open was refused, in words for the sysop: for a link of another user, also
// that the tool run as that user follows it.
std::string refusalReason(const GuardedOpen& open);

}  // namespace veldor
