#pragma once
// Opening a board's file, in directories that another user may write, as a user (root) who may
// read and write more than that user. The path is walked part by part from the current
// directory (or from "/"), each part looked at without being followed (O_PATH | O_NOFOLLOW) and
// held by that descriptor, so that nothing swapped under a name after the look is ever reached:
// - a symbolic link, at the file's own name or at any directory on the way, is followed only
//   when it belongs to the user the tool runs as or to root (the rule fs.protected_symlinks
//   applies in sticky directories), link by link along a chain;
// - a file or a link with more than one name (a hard link) is taken only when it belongs to the
//   owner of the directory it stands in (the rule fs.protected_hardlinks applies when it is
//   on): no one can link in a file of a user they are not;
// - only a regular file is opened at all: a device, a FIFO or a socket is refused from the look
//   alone, and the open reaches the very file looked at (reopened through the descriptor that
//   holds it, where /proc allows; else opened by name without following a link, and checked to
//   be the same file);
// - a missing file is created only where no link stands (O_CREAT | O_EXCL | O_NOFOLLOW), never
//   through one.
// The kernel's own walk (openat2 with RESOLVE_NO_SYMLINKS) cannot tell one link's owner from
// another's, and would refuse root's own links too, so the walk is the tool's own, on every
// kernel.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace veldor {

struct GuardedOpen {
    enum class Refusal {
        None,
        ForeignLink,    // a link that belongs to another user: not followed
        LinkToNothing,  // a link to a file that does not exist: nothing is created through it
        NotRegular,     // a device, a FIFO (a directory and a socket come as errors, as an
                        // open of them fails)
        SharedFile,     // more than one name, and not its directory owner's
    };
    int descriptor = -1;    // the file opened, or -1
    struct stat status {};  // a file opened that was there: its status, as the open found it
    bool created = false;   // this open made it, empty
    Refusal refusal = Refusal::None;
    uid_t owner = 0;           // ForeignLink: whose link it is; SharedFile: whose file
    uid_t directoryOwner = 0;  // SharedFile: whose directory it stands in
    unsigned long names = 0;   // SharedFile: how many names it has
    bool sharedLink = false;   // SharedFile: it is a symbolic link
    // Where the refused thing stands when it is a directory on the way and not the file's own
    // name: its path as walked; empty for the file itself.
    std::string onTheWay;
    int error = 0;  // no descriptor and no refusal: the system's errno
};

enum class Creation { IfMissing, Never };

// Opens `name` for `access` (O_RDWR, O_WRONLY or O_RDONLY), without waiting (O_NONBLOCK), as no
// controlling terminal and closed on exec, as above. IfMissing: created empty when nothing
// stands under its name; Never: a missing file is the error ENOENT.
GuardedOpen openFollowingOwnLinks(const std::string& name, int access,
                                  Creation creation = Creation::IfMissing);

// Opens the directory `name` for listing (O_RDONLY | O_DIRECTORY), by the same walk and rules.
GuardedOpen openDirectoryFollowingOwnLinks(const std::string& name);

// Why a refused open was refused, in words for the sysop, with what to run instead.
std::string refusalReason(const GuardedOpen& open);

// The moment between the look at a file's name and its open: runs, when set, just before the
// create of a missing file and before the open of the regular file looked at, with the
// directory held and the name in it, so that the tests can make or swap in a file there. Never
// set in the program.
using BetweenLookAndOpen = void (*)(int directory, const char* name);
void setBetweenLookAndOpen(BetweenLookAndOpen hook);

}  // namespace veldor
