// veldor-bare-apply DATAPATH FILE: the floor of a whole run that takes a full settings report
// back (`veldor --apply FILE`), in plain system calls and std::from_chars and nothing of the
// program's own code, for the whole-process comparison.
//
// FILE is the report as `veldor --report` writes it, every user's lines together and in order:
// eleven tab-separated fields, of which it parses the six numbers (user, conference, queued,
// access, lastRead, auxWord) and takes the names as they come. It reads FILE front to back in
// 64 KiB blocks, as the program does, and for each user, once that user's lines are read, makes
// the locked read and write the program makes: an exclusive open file description lock on
// exactly the user's record, pread of the whole record, the entries set, pwrite of the whole
// record when that changed it, unlock; what was written put on the disk with fdatasync at most a
// second apart and once at the end. It checks nothing and keeps nothing but one user's record.
//
// With `entries` after FILE, each user's record is moved as the program moves it: under the lock,
// stat of the file's name (that it still names the file held open), the conference entries read
// with one pread (the report gives every one of them), fstat (a record the file does not hold
// whole would be filled to its end), the entries set, and each run of neighbouring entries that
// changed written in parts cut at the pages of the file (pwriteEntries). Without, the whole
// record is read and written.

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bare_calls.h"

namespace {

using namespace bare;

struct Settings {
    int fd;
    std::size_t length;  // of one record
    std::int64_t conferences;
    unsigned char* record;
    unsigned char* read;    // the record as read
    bool entries;           // moved entry by entry, as the program moves them
    std::string name;       // of USERS.SUP
    std::int64_t user = 0;  // whose record `record` holds; 0: none
    bool unsynced = false;
    std::chrono::steady_clock::time_point lastSync = std::chrono::steady_clock::now();

    // The record of `next` read under its lock, after the one before written and let go of.
    void moveTo(std::int64_t next) {
        if (next == user) return;
        finish();
        user = next;
        const off_t at = offset();
        if (!lockRange(fd, F_WRLCK, at, length)) fail("F_OFD_SETLK");
        if (entries) {
            struct stat named {};
            if (::stat(name.c_str(), &named) != 0) fail("stat");
            const std::size_t size = static_cast<std::size_t>(conferences) * 10;
            const ssize_t got = ::pread(fd, record, size, at);
            if (got < 0) fail("pread");
            std::memset(record + got, 0, size - static_cast<std::size_t>(got));
            std::memcpy(read, record, size);
            if (openFileLength(fd) < at + static_cast<off_t>(length)) {
                fail("the bare apply takes a board where every user has a whole record");
            }
            return;
        }
        const ssize_t got = ::pread(fd, record, length, at);
        if (got < 0) fail("pread");
        std::memset(record + got, 0, length - static_cast<std::size_t>(got));
        std::memcpy(read, record, length);
    }
    // The record written when it changed, the lock let go of, and what was written put on the
    // disk at most a second apart.
    void finish() {
        if (user == 0) return;
        const off_t at = offset();
        if (entries) {
            // Each run of neighbouring entries that changed, in parts cut at the pages.
            const auto changed = [&](std::int64_t c) {
                return std::memcmp(record + c * 10, read + c * 10, 10) != 0;
            };
            for (std::int64_t c = 0; c < conferences;) {
                if (!changed(c)) {
                    ++c;
                    continue;
                }
                std::int64_t end = c + 1;
                while (end < conferences && changed(end)) ++end;
                pwriteEntries(fd, record + c * 10, static_cast<std::size_t>(end - c) * 10,
                              at + c * 10, at);
                unsynced = true;
                c = end;
            }
        } else if (std::memcmp(record, read, length) != 0) {
            if (::pwrite(fd, record, length, at) != static_cast<ssize_t>(length)) fail("pwrite");
            unsynced = true;
        }
        lockRange(fd, F_UNLCK, at, length);
        user = 0;
        if (unsynced && std::chrono::steady_clock::now() - lastSync >= std::chrono::seconds(1)) {
            sync();
        }
    }
    void sync() {
        if (unsynced && ::fdatasync(fd) != 0) fail("fdatasync");
        unsynced = false;
        lastSync = std::chrono::steady_clock::now();
    }
    off_t offset() const { return static_cast<off_t>(user - 1) * static_cast<off_t>(length); }
};

std::int64_t number(std::string_view field) {
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || stop != field.data() + field.size()) fail("a field");
    return value;
}

void storeLine(Settings& settings, std::string_view line) {
    std::string_view fields[11];
    std::size_t count = 0;
    for (std::size_t start = 0; count < 11;) {
        const std::size_t tab = line.find('\t', start);
        fields[count++] = line.substr(start, tab - start);
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (count != 11) fail("a line");
    const std::int64_t user = number(fields[0]);
    const std::int64_t conference = number(fields[2]);
    if (conference < 0 || conference >= settings.conferences) fail("a conference");
    settings.moveTo(user);
    unsigned char* entry = settings.record + conference * 10;
    const auto queued = static_cast<std::int16_t>(number(fields[6]));
    const auto access = static_cast<std::int16_t>(number(fields[7]));
    const auto lastRead = static_cast<std::int32_t>(number(fields[8]));
    const auto auxWord = static_cast<std::int16_t>(number(fields[10]));
    // A little-endian host, as the board's files are.
    std::memcpy(entry, &queued, 2);
    std::memcpy(entry + 2, &access, 2);
    std::memcpy(entry + 4, &lastRead, 4);
    std::memcpy(entry + 8, &auxWord, 2);
}

}  // namespace

int main(int argc, char** argv) {
    const bool entries = argc == 4 && std::strcmp(argv[3], "entries") == 0;
    if (argc != 3 && !entries) {
        std::fprintf(stderr, "usage: veldor-bare-apply DATAPATH FILE [entries]\n");
        return 2;
    }
    const std::string data = argv[1];
    const std::int64_t conferences = fileLength(data + "MCONF.DAT") / 256;
    const std::int64_t fileAreas = fileLength(data + "FAREA.DAT") / 1280;
    const auto length = static_cast<std::size_t>(conferences * 10 + fileAreas * 2);
    Settings settings{openOrFail(data + "USERS.SUP", O_RDWR | O_CREAT),
                      length,
                      conferences,
                      alignedBuffer(length),
                      alignedBuffer(length),
                      entries,
                      data + "USERS.SUP"};

    const int text = openOrFail(argv[2], O_RDONLY);
    constexpr std::size_t kBlock = 64 * 1024;
    unsigned char* const block = alignedBuffer(kBlock);
    std::string partial;
    bool header = true;
    const auto line = [&](std::string_view text) {
        if (header) {
            header = false;
        } else {
            storeLine(settings, text);
        }
    };
    for (ssize_t got; (got = ::read(text, block, kBlock)) > 0;) {
        const char* at = reinterpret_cast<const char*>(block);
        const char* const end = at + got;
        while (at < end) {
            const auto* newline = static_cast<const char*>(std::memchr(at, '\n', end - at));
            if (!newline) {
                partial.append(at, end);
                break;
            }
            if (partial.empty()) {
                line({at, static_cast<std::size_t>(newline - at)});
            } else {
                partial.append(at, newline);
                line(partial);
                partial.clear();
            }
            at = newline + 1;
        }
    }
    if (!partial.empty()) line(partial);
    settings.finish();
    settings.sync();
    ::close(text);
    ::close(settings.fd);
    return 0;
}
