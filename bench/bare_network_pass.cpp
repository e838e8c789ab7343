// veldor-bare-network-pass DATAPATH USER NETWORK OFFSET [entries]: the floor of a whole run that
// turns one network on for one user (queued, the pointer OFFSET below the highest message, no
// access), in plain system calls and nothing of the program's own code, for the whole-process
// comparison. NETWORK is a network name; its conferences are the ones with a nonzero network
// flag and that name.
//
// With `entries`, the calls the program makes: the settings file opened once for the pass and,
// for each conference, an exclusive lock on the whole record, stat of the file's name (that it
// still names the file held open), fstat (a write to a record the file does not hold whole
// would fill it to its end), pread of that conference's entry alone (10 bytes), pwrite of it,
// unlock; then fdatasync through that descriptor and close. Without, the calls of a program
// that writes whole records and opens the file for each conference: open, lock, pread and
// pwrite of the whole record, unlock, close, and an open of its own for the fdatasync.
//
// It makes the calls such a run cannot do without, in the order the program makes them:
//   start-up    MCONF.DAT read front to back (the conference table); the user's settings record
//               read under a shared lock (the first screen)
//   the list    MCONF.DAT read front to back again (the networks)
//   the pass    MCONF.DAT read front to back once more and, for every conference of the network,
//               the user's whole settings record re-read and written back with that one entry
//               changed, so that what another program wrote to the rest of the record survives:
//               open, an exclusive lock on the record, pread, pwrite, unlock, close; then the
//               file opened once more, put on the disk (fdatasync) and closed
//   the reload  the user's settings record read once more under a shared lock
// The locks are open file description locks on exactly the user's record, as the program takes
// them. MCONF.DAT is read in 1 MiB blocks; every buffer is aligned to a cache line, which the
// system copies to and from fastest; nothing is drawn (the program draws nothing either when its
// output is not a terminal).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bare_calls.h"

namespace {

using namespace bare;

// Opens the settings file and locks the record.
int openLocked(const std::string& path, short type, off_t offset, std::size_t length) {
    const int fd = openOrFail(path, O_RDWR | O_CREAT);
    if (!lockRange(fd, type, offset, length)) fail("F_OFD_SETLK");
    return fd;
}

void readRecord(const std::string& path, unsigned char* record, std::size_t length, off_t offset) {
    const int fd = openLocked(path, F_RDLCK, offset, length);
    if (::pread(fd, record, length, offset) < 0) fail("pread");
    unlockAndClose(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "entries") == 0)) {
        std::fprintf(stderr,
                     "usage: veldor-bare-network-pass DATAPATH USER NETWORK OFFSET [entries]\n");
        return 2;
    }
    const bool entries = argc == 6;
    const std::string data = argv[1];
    const std::int64_t user = std::atoll(argv[2]);
    const std::string network = argv[3];
    const std::int32_t offset = std::atoi(argv[4]);
    const std::string conferences = data + "MCONF.DAT";
    const std::string settings = data + "USERS.SUP";

    const std::int64_t conferenceCount = fileLength(conferences) / kRecord;
    const std::int64_t fileAreas = fileLength(data + "FAREA.DAT") / 1280;
    const std::size_t length = static_cast<std::size_t>(conferenceCount * 10 + fileAreas * 2);
    const off_t at = static_cast<off_t>((user - 1) * static_cast<std::int64_t>(length));
    unsigned char* const record = alignedBuffer(length);
    std::memset(record, 0, length);  // what a read past the end of the file leaves

    std::int64_t sum = 0;  // keeps the reads from being dropped
    eachConference(conferences, [&](std::int64_t, const unsigned char* r) { sum += r[kHighAt]; });
    readRecord(settings, record, length, at);
    eachConference(conferences, [&](std::int64_t, const unsigned char* r) { sum += r[kNameAt]; });

    int held = -1;  // with `entries`: the file held open for the pass
    eachConference(conferences, [&](std::int64_t c, const unsigned char* r) {
        if (!inNetwork(r, network)) return;
        if (entries && held < 0) held = openOrFail(settings, O_RDWR | O_CREAT);
        if (entries && !lockRange(held, F_WRLCK, at, length)) fail("F_OFD_SETLK");
        const int fd = entries ? held : openLocked(settings, F_WRLCK, at, length);
        std::int32_t high;
        std::memcpy(&high, r + kHighAt, 4);  // little-endian host, as the board's files are
        const std::int32_t pointer = high > offset ? high - offset : high;
        unsigned char* entry = record + (c - 1) * 10;
        const off_t entryAt = at + static_cast<off_t>((c - 1) * 10);
        if (entries) {
            struct stat named {};
            if (::stat(settings.c_str(), &named) != 0) fail("stat");
            const bool whole = openFileLength(fd) >= at + static_cast<off_t>(length);
            if (::pread(fd, entry, 10, entryAt) < 0) fail("pread");
            entry[0] = 1, entry[1] = 0, entry[2] = 0, entry[3] = 0;
            std::memcpy(entry + 4, &pointer, 4);
            if (!whole) fail("the bare pass takes a board whose user has a whole record");
            if (::pwrite(fd, entry, 10, entryAt) != 10) fail("pwrite");
        } else {
            if (::pread(fd, record, length, at) < 0) fail("pread");
            entry[0] = 1, entry[1] = 0, entry[2] = 0, entry[3] = 0;
            std::memcpy(entry + 4, &pointer, 4);
            if (::pwrite(fd, record, length, at) != static_cast<ssize_t>(length)) {
                fail("pwrite");
            }
        }
        if (entries) {
            lockRange(fd, F_UNLCK, at, length);
        } else {
            unlockAndClose(fd);
        }
    });
    const int sync = entries && held >= 0 ? held : openOrFail(settings, O_RDWR);
    if (::fdatasync(sync) != 0) fail("fdatasync");
    ::close(sync);
    readRecord(settings, record, length, at);
    return sum == -1 ? 1 : 0;
}
