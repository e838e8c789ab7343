// veldor-bare-network-batch DATAPATH NETWORK OFFSET [unlocked|entries]: the floor of a whole run
// that turns one network on for every user (queued, the pointer OFFSET below the highest message,
// no access), in plain system calls and nothing of the program's own code, for the whole-process
// comparison. NETWORK is a network name; its conferences are the ones with a nonzero network
// flag and that name.
//
// It makes the calls such a run cannot do without, in the order the program makes them:
// MCONF.DAT read front to back once (the network's conferences and their highest messages);
// then USERS.SUP opened once and, for every user of USERS.DAT, the user's whole settings record
// read, the network's entries set and the record written back, when that changed it, under an
// exclusive lock on the record, taken before the read and let go after the write (no lock with
// `unlocked`); what was written put on the disk with fdatasync at most a second apart and once
// at the end. The locks are open file description locks on exactly the user's record, as the
// program takes them.
// With `entries`, each user's change reads the network's entries alone, each run of neighbours
// with one pread, and writes only the runs of entries that changed, as the program does: under
// the lock, stat of the file's name (that it still names the file held open), the runs read, fstat
// (a record the file does not hold whole would be filled to its end), the entries set, and each run
// of changed neighbours written in parts cut at the pages of the file (pwriteEntries). Without, the
// whole record is read and written. MCONF.DAT is read in 1 MiB blocks; every buffer is aligned to a
// cache line.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bare_calls.h"

namespace {

using namespace bare;

struct Member {
    std::size_t at;        // the entry's place in the record
    std::int32_t pointer;  // the last-read pointer it gets
};

}  // namespace

int main(int argc, char** argv) {
    const bool unlocked = argc == 5 && std::strcmp(argv[4], "unlocked") == 0;
    const bool entries = argc == 5 && std::strcmp(argv[4], "entries") == 0;
    if (argc != 4 && !unlocked && !entries) {
        std::fprintf(stderr,
                     "usage: veldor-bare-network-batch DATAPATH NETWORK OFFSET "
                     "[unlocked|entries]\n");
        return 2;
    }
    const std::string data = argv[1];
    const std::string network = argv[2];
    const std::int32_t offset = std::atoi(argv[3]);
    const bool locked = !unlocked;

    std::vector<Member> members;
    const std::int64_t conferenceCount =
        eachConference(data + "MCONF.DAT", [&](std::int64_t c, const unsigned char* r) {
            if (!inNetwork(r, network)) return;
            std::int32_t high;
            std::memcpy(&high, r + kHighAt, 4);  // little-endian host, as the board's files are
            members.push_back(
                {static_cast<std::size_t>(c - 1) * 10, high > offset ? high - offset : high});
        });

    const std::int64_t users = fileLength(data + "USERS.DAT") / 256;
    const std::int64_t fileAreas = fileLength(data + "FAREA.DAT") / 1280;
    const std::size_t length = static_cast<std::size_t>(conferenceCount * 10 + fileAreas * 2);
    unsigned char* const record = alignedBuffer(length);
    unsigned char* const read = alignedBuffer(length);
    const int settings = openOrFail(data + "USERS.SUP", O_RDWR | O_CREAT);
    bool unsynced = false;
    auto lastSync = std::chrono::steady_clock::now();
    // The runs of neighbouring members: [first, last) in `members`.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0 && members[i].at == members[i - 1].at + 10) {
            runs.back().second = i + 1;
        } else {
            runs.push_back({i, i + 1});
        }
    }
    for (std::int64_t u = 0; u < users; ++u) {
        const off_t at = static_cast<off_t>(u) * static_cast<off_t>(length);
        if (locked && !lockRange(settings, F_WRLCK, at, length)) fail("F_OFD_SETLK");
        if (entries) {
            // That the name still names the file held open, as the program asks under the lock.
            struct stat named {};
            if (::stat((data + "USERS.SUP").c_str(), &named) != 0) fail("stat");
            for (const auto& [first, last] : runs) {
                const std::size_t place = members[first].at, size = (last - first) * 10;
                const ssize_t got = ::pread(settings, record + place, size, at + place);
                if (got < 0) fail("pread");
                std::memset(record + place + got, 0, size - static_cast<std::size_t>(got));
                std::memcpy(read + place, record + place, size);
            }
            if (openFileLength(settings) < at + static_cast<off_t>(length)) {
                fail("the bare batch takes a board where every user has a whole record");
            }
            for (const Member& member : members) {
                unsigned char* entry = record + member.at;
                entry[0] = 1, entry[1] = 0, entry[2] = 0, entry[3] = 0;
                std::memcpy(entry + 4, &member.pointer, 4);
            }
            // Each run of neighbours that changed, in parts cut at the pages.
            for (const auto& [first, last] : runs) {
                for (std::size_t i = first; i < last;) {
                    const std::size_t place = members[i].at;
                    if (std::memcmp(record + place, read + place, 10) == 0) {
                        ++i;
                        continue;
                    }
                    std::size_t end = i + 1;
                    while (end < last &&
                           std::memcmp(record + members[end].at, read + members[end].at, 10) != 0) {
                        ++end;
                    }
                    pwriteEntries(settings, record + place, (end - i) * 10, at + place, at);
                    unsynced = true;
                    i = end;
                }
            }
            if (locked) lockRange(settings, F_UNLCK, at, length);
            if (unsynced &&
                std::chrono::steady_clock::now() - lastSync >= std::chrono::seconds(1)) {
                if (::fdatasync(settings) != 0) fail("fdatasync");
                unsynced = false;
                lastSync = std::chrono::steady_clock::now();
            }
            continue;
        }
        const ssize_t got = ::pread(settings, record, length, at);
        if (got < 0) fail("pread");
        std::memset(record + got, 0, length - static_cast<std::size_t>(got));
        std::memcpy(read, record, length);
        for (const Member& member : members) {
            unsigned char* entry = record + member.at;
            entry[0] = 1, entry[1] = 0, entry[2] = 0, entry[3] = 0;
            std::memcpy(entry + 4, &member.pointer, 4);
        }
        if (std::memcmp(record, read, length) != 0) {
            if (::pwrite(settings, record, length, at) != static_cast<ssize_t>(length)) {
                fail("pwrite");
            }
            unsynced = true;
        }
        if (locked) lockRange(settings, F_UNLCK, at, length);
        if (unsynced && std::chrono::steady_clock::now() - lastSync >= std::chrono::seconds(1)) {
            if (::fdatasync(settings) != 0) fail("fdatasync");
            unsynced = false;
            lastSync = std::chrono::steady_clock::now();
        }
    }
    if (unsynced && ::fdatasync(settings) != 0) fail("fdatasync");
    ::close(settings);
    return 0;
}
