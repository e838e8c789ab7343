#pragma once
// What stat tells of a file that a change to it changes: its identity, size and both times. Two
// stamps of one path that differ say the file was written, replaced, created or removed between
// them; equal stamps say nothing happened that a write would show.

#include <sys/stat.h>

#include <ctime>
#include <string>

namespace veldor {

struct FileStamp {
    bool there = false;  // false: stat failed (the file is missing), and the rest is zero
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const FileStamp& other) const;
};

// The stamp of the file `path` names now, following links as an open would.
FileStamp stampOf(const std::string& path);

}  // namespace veldor
