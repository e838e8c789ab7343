#pragma once
// What the bare baseline programs share: the record layout of MCONF.DAT they read, and plain
// system calls with no layer of the program's own between them and the kernel.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bare {

constexpr std::size_t kRecord = 256;
constexpr std::size_t kNetworkFlagAt = 2, kNameAt = 61, kNameWidth = 41, kHighAt = 102;

[[noreturn]] inline void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

// `size` bytes aligned to a cache line, never freed (the programs are short).
inline unsigned char* alignedBuffer(std::size_t size) {
    void* bytes = nullptr;
    if (::posix_memalign(&bytes, 64, size == 0 ? 1 : size) != 0) fail("posix_memalign");
    return static_cast<unsigned char*>(bytes);
}

// Every open is followed by an fstat: a run takes only a regular file (a link to /dev/null
// would swallow every write), and it cannot know what it opened without asking.
inline int openOrFail(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) fail(path.c_str());
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) fail(path.c_str());
    return fd;
}

// Reads the whole of MCONF.DAT in 1 MiB blocks and hands each whole record to `each`, with its
// conference number; returns the number of records.
template <typename Each>
std::int64_t eachConference(const std::string& path, Each each) {
    const int fd = openOrFail(path, O_RDONLY);
    constexpr std::size_t kBlock = 4096 * kRecord;
    static unsigned char* const block = alignedBuffer(kBlock);
    std::int64_t index = 0;
    for (ssize_t got; (got = ::read(fd, block, kBlock)) > 0;) {
        for (std::size_t at = 0; at + kRecord <= static_cast<std::size_t>(got); at += kRecord) {
            each(++index, block + at);
        }
    }
    ::close(fd);
    return index;
}

// Whether the conference record is one of the network's: a nonzero network flag and the
// network's name, which ends at its first zero byte or fills the field.
inline bool inNetwork(const unsigned char* record, const std::string& network) {
    const bool networked = record[kNetworkFlagAt] != 0 || record[kNetworkFlagAt + 1] != 0;
    const void* zero = std::memchr(record + kNameAt, 0, kNameWidth);
    const std::size_t nameLength =
        zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - record - kNameAt)
             : kNameWidth;
    return networked &&
           network.compare(0, std::string::npos, reinterpret_cast<const char*>(record + kNameAt),
                           nameLength) == 0;
}

inline std::int64_t fileLength(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : 0;
}

// An open file description lock of `type` on the byte range; false when it is not granted.
inline bool lockRange(int fd, short type, off_t offset, std::size_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = static_cast<off_t>(length);
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// Lets go of every lock of the open file and closes it, as the program closes a locked file: a
// lock left to the close stands while anything else holds the open file for a moment.
inline void unlockAndClose(int fd) {
    struct flock all {};
    all.l_type = F_UNLCK;
    all.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &all);
    ::close(fd);
}

// Writes the `length` bytes of neighbouring entries at file offset `offset` of the record that
// begins at `recordStart`, cut as the program cuts its writes: at the start of each entry that
// a page of the file begins in, so that a write cut short by a kill leaves no entry half
// written.
inline void pwriteEntries(int fd, const unsigned char* bytes, std::size_t length, off_t offset,
                          off_t recordStart) {
    constexpr off_t kPage = 4096;
    const off_t end = offset + static_cast<off_t>(length);
    off_t from = offset;
    const auto put = [&](off_t to) {
        const auto n = static_cast<std::size_t>(to - from);
        if (::pwrite(fd, bytes + (from - offset), n, from) != static_cast<ssize_t>(n)) {
            fail("pwrite");
        }
        from = to;
    };
    for (off_t page = (offset / kPage + 1) * kPage; page < end; page += kPage) {
        const off_t cut = page - (page - recordStart) % 10;
        if (cut > from) put(cut);
    }
    put(end);
}

// The file's length: whether a record lies whole in it, which decides whether a write must
// also fill the record to its end.
inline off_t openFileLength(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) fail("fstat");
    return status.st_size;
}

}  // namespace bare
