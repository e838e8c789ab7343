// veldor-bare-report DATAPATH: the floor of a whole run that writes the settings report
// (`veldor --report`), in plain system calls and std::to_chars and nothing of the program's own
// code, for the whole-process comparison. It writes the same bytes as the program for a board
// whose names are printable ASCII (the benchmark's boards), and refuses any other (status 3).
//
// It makes the calls such a run cannot do without: MCONF.DAT read front to back once, each
// conference's fixed part of a line (number, name, network, private flag; highest message) made
// once; then for every user of USERS.DAT the user's record read and, under a shared open file
// description lock on exactly that user's settings record, the record read with pread; the
// user's lines made with std::to_chars straight into one buffer and written to standard output
// in pieces of 64 KiB.

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bare_calls.h"

namespace {

using namespace bare;

constexpr std::size_t kUserNameWidth = 31;
constexpr std::size_t kIsPrivateAt = 10, kConferenceNameAt = 20;

// The text of a zero-terminated field, which must be printable ASCII.
std::string_view text(const unsigned char* field, std::size_t width) {
    const void* zero = std::memchr(field, 0, width);
    const std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - field) : width;
    for (std::size_t i = 0; i < length; ++i) {
        if (field[i] < 0x20 || field[i] >= 0x7F) std::exit(3);
    }
    return {reinterpret_cast<const char*>(field), length};
}

void append(std::string& out, std::int64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void writeAllOrFail(std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (put <= 0) fail("write");
        done += static_cast<std::size_t>(put);
    }
}

struct Conference {
    std::string middle;  // "\tconference\tname\tnetwork\tprivate\t"
    std::string tail;    // "\thighMessage\t"
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: veldor-bare-report DATAPATH\n");
        return 2;
    }
    const std::string data = argv[1];
    std::vector<Conference> conferences;
    eachConference(data + "MCONF.DAT", [&](std::int64_t c, const unsigned char* r) {
        Conference& conference = conferences.emplace_back();
        conference.middle += '\t';
        append(conference.middle, c - 1);
        conference.middle += '\t';
        conference.middle += text(r + kConferenceNameAt, kNameWidth);
        conference.middle += '\t';
        const bool networked = r[kNetworkFlagAt] != 0 || r[kNetworkFlagAt + 1] != 0;
        conference.middle += networked ? text(r + kNameAt, kNameWidth) : "Local";
        conference.middle += '\t';
        std::int16_t isPrivate;
        std::memcpy(&isPrivate, r + kIsPrivateAt, 2);  // a little-endian host
        append(conference.middle, isPrivate);
        conference.middle += '\t';
        std::int32_t high;
        std::memcpy(&high, r + kHighAt, 4);
        conference.tail += '\t';
        append(conference.tail, high);
        conference.tail += '\t';
    });
    const std::int64_t fileAreas = fileLength(data + "FAREA.DAT") / 1280;
    const std::size_t length = conferences.size() * 10 + static_cast<std::size_t>(fileAreas) * 2;
    unsigned char* const record = alignedBuffer(length);
    const int users = openOrFail(data + "USERS.DAT", O_RDONLY);
    const int settings = openOrFail(data + "USERS.SUP", O_RDONLY);
    const std::int64_t userCount = fileLength(data + "USERS.DAT") / 256;

    // Lines go straight into a buffer with room for the longest user's lines, written out each
    // time it holds 64 KiB or more.
    const char header[] =
        "user\tuserName\tconference\tconferenceName\tnetwork\tprivate\tqueued\taccess\tlastRead"
        "\thighMessage\tauxWord\n";
    std::size_t longest = 64 * 1024 + sizeof header;
    for (const Conference& c : conferences) longest += c.middle.size() + c.tail.size() + 80;
    char* const buffer = reinterpret_cast<char*>(alignedBuffer(longest));
    char* at = buffer;
    std::memcpy(at, header, sizeof header - 1);
    at += sizeof header - 1;
    const auto flush = [&] {
        writeAllOrFail(std::string_view(buffer, static_cast<std::size_t>(at - buffer)));
        at = buffer;
    };
    unsigned char account[256];
    for (std::int64_t u = 1; u <= userCount; ++u) {
        if (::pread(users, account, sizeof account, (u - 1) * 256) != 256) fail("pread");
        const off_t offset = static_cast<off_t>(u - 1) * static_cast<off_t>(length);
        if (!lockRange(settings, F_RDLCK, offset, length)) fail("F_OFD_SETLK");
        const ssize_t got = ::pread(settings, record, length, offset);
        if (got < 0) fail("pread");
        std::memset(record + got, 0, length - static_cast<std::size_t>(got));
        lockRange(settings, F_UNLCK, offset, length);
        char start[64];
        char* startEnd = std::to_chars(start, start + 24, u).ptr;
        *startEnd++ = '\t';
        const std::string_view name = text(account, kUserNameWidth);
        std::memcpy(startEnd, name.data(), name.size());
        startEnd += name.size();
        const auto startLength = static_cast<std::size_t>(startEnd - start);
        for (std::size_t c = 0; c < conferences.size(); ++c) {
            const unsigned char* entry = record + c * 10;
            std::int16_t queued, access, auxWord;
            std::int32_t lastRead;
            std::memcpy(&queued, entry, 2);  // a little-endian host
            std::memcpy(&access, entry + 2, 2);
            std::memcpy(&lastRead, entry + 4, 4);
            std::memcpy(&auxWord, entry + 8, 2);
            std::memcpy(at, start, startLength);
            at += startLength;
            std::memcpy(at, conferences[c].middle.data(), conferences[c].middle.size());
            at += conferences[c].middle.size();
            at = std::to_chars(at, at + 8, queued).ptr;
            *at++ = '\t';
            at = std::to_chars(at, at + 8, access).ptr;
            *at++ = '\t';
            at = std::to_chars(at, at + 12, lastRead).ptr;
            std::memcpy(at, conferences[c].tail.data(), conferences[c].tail.size());
            at += conferences[c].tail.size();
            at = std::to_chars(at, at + 8, auxWord).ptr;
            *at++ = '\n';
        }
        if (at - buffer >= 64 * 1024) flush();
    }
    flush();
    ::close(users);
    ::close(settings);
    return 0;
}
