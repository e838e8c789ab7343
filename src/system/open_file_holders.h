#pragma once
// Which other processes have a file open: the processes /proc shows this one, each looked at
// through its descriptors (/proc/PID/fd/N, whose stat is the stat of the file the descriptor
// holds, whatever name that file had or has). It tells that a program (a DOS emulator running
// the board) holds USERS.SUP open while veldor is about to write it; it cannot tell whether
// that program will write, nor see a process whose descriptors this one may not look at (one of
// another user, unless veldor runs as root).

#include <sys/types.h>

#include <string>
#include <vector>

namespace veldor {

struct FileHolder {
    pid_t pid = 0;
    // The process's name as the kernel keeps it (/proc/PID/comm, at most 15 bytes): any bytes
    // its program chose, so outside input, to be escaped before it is shown.
    std::string name;
    friend bool operator==(const FileHolder&, const FileHolder&) = default;
};

// The processes other than this one that have a descriptor open on the file of `device` and
// `inode`, in ascending order of pid, each once. Nothing when /proc cannot be read; a process
// whose descriptors cannot be looked at (another user's, one that ended meanwhile) is left out.
// One scan of /proc: a stat of each descriptor of each process it may look at, about twice the
// time of listing the same directories alone (bench/holders_bench.cpp, HoldersScan beside
// HoldersBareListing: 7 ms against 3 ms with 360 processes, 19 against 9 with 690).
std::vector<FileHolder> processesHoldingOpen(dev_t device, ino_t inode);

// The same for the regular file `path` names now (its links followed, as stat follows them);
// nothing when no regular file is there.
std::vector<FileHolder> processesHoldingOpen(const std::string& path);

}  // namespace veldor
