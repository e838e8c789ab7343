/*
 * Turns a file's stat result into a stamp and compares stamps member by member, since timespec has
 * no equality of its own.
 */
#include "system/file_stamp.h"

namespace veldor {

bool FileStamp::operator==(const FileStamp& other) const {
    return there == other.there && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
}

FileStamp stampOf(const std::string& path) {
    struct stat status {};
    FileStamp stamp;
    // Every failure gives the same default stamp, so a file missing at both looks counts as
    // unchanged.
    if (::stat(path.c_str(), &status) != 0) return stamp;
    stamp = {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    return stamp;
}

}  // namespace veldor
