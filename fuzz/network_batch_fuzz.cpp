// --network over a hostile board (fuzz_board.h), checked against the rule worked out here on
// its own from the board's bytes. After the board, the input chooses the network (one of the
// board's, one of them with its letter case changed, or any bytes), on or off, the offset or
// the pointers kept, grant, a dry run and the span of users. The conferences on the network
// are those whose network text ("Local" for a zero network flag, else the network name) is
// exactly the one given. For every user of the span, each of their entries becomes:
//   on:  queued 1; access 1 where isPrivate is exactly 1 and access is granted, else 0;
//        lastRead the highest message less the offset, rounded to the nearest whole number
//        (a tie to the even one) and held within 32 bits, when the highest message is above
//        the offset, else the highest message, or as it was when the pointers are kept;
//        auxWord as it was;
//   off: queued 0, access 0, lastRead and auxWord as they were.
// Every other byte stays. A record that comes out as it was is not written (so a user past the
// end of USERS.SUP gets a record only when an entry of theirs is not zero); a dry run writes
// nothing at all. The counts of users, changed entries and entries already so are checked too.

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "board/open_board.h"
#include "bulk/network_batch.h"
#include "fuzz_board.h"

namespace {

using veldor::fuzzing::FuzzBoard;

std::string chosenNetwork(veldor::fuzzing::Input& in, const FuzzBoard& board) {
    const std::uint8_t how = in.byte();
    if (how % 4 < 3 && !board.conferences.empty()) {
        std::string name = board.networkText(in.byte() % board.conferences.size());
        if (how % 4 == 2) {
            for (char& c : name) {
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
                else if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return name;
    }
    const std::vector<std::uint8_t> bytes = in.bytes(in.byte() % 8);
    return std::string(bytes.begin(), bytes.end());
}

// Quarters of whole numbers, which the pointer's rounding meets as ties, and a few offsets at
// the edges of the ranges.
double chosenOffset(veldor::fuzzing::Input& in) {
    static const double kEdges[] = {1e300,  -1e300, 2147483648.0, -4294967296.5,
                                    1e-300, -0.0,   2147483647.5, -2147483648.5};
    const std::uint8_t how = in.byte();
    if (how % 8 == 7) return kEdges[in.byte() % std::size(kEdges)];
    // A signed 48-bit number of quarters: exact as a double, and in the difference below.
    std::int64_t quarters = static_cast<std::int64_t>(in.word(4)) | std::int64_t{in.word(2)} << 32;
    if (quarters & (std::int64_t{1} << 47)) quarters -= std::int64_t{1} << 48;
    if (how % 8 < 4) quarters %= 1024;  // mostly near the highest message
    return static_cast<double>(quarters) / 4;
}

std::int32_t pointer(std::int32_t highMessage, double offset) {
    if (!(highMessage > offset)) return highMessage;
    // Exact in the 64-bit significand of a long double for every offset chosen above.
    const long double difference = static_cast<long double>(highMessage) - offset;
    const long double rounded = std::nearbyintl(difference);
    if (rounded > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (rounded < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(rounded);
}

void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value) {
    put16(bytes, at, value);
    put16(bytes, at + 2, value >> 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    veldor::fuzzing::Input in{data, size};
    const FuzzBoard board = veldor::fuzzing::readBoard(in, 8, 12);
    const std::string network = chosenNetwork(in, board);
    veldor::NetworkChange change;
    const std::uint8_t flags = in.byte();
    change.turnOn = flags & 1;
    change.grant = flags & 2;
    const bool dryRun = flags & 4;
    change.keepRead = change.turnOn && (flags & 8);
    if (change.turnOn && !change.keepRead) change.offset = chosenOffset(in);
    const auto userCount = static_cast<std::int64_t>(board.users.size());
    veldor::UserSpan users{1, 0};
    if (userCount > 0) {
        users.first = 1 + in.byte() % userCount;
        users.last = users.first + in.byte() % (userCount - users.first + 1);
    }
    veldor::fuzzing::writeBoard(board);

    // The rule, from the board's bytes.
    std::vector<std::size_t> members;
    for (std::size_t c = 0; c < board.conferences.size(); ++c) {
        if (board.networkText(c) == network) members.push_back(c);
    }
    const auto length = static_cast<std::size_t>(board.recordLength());
    std::vector<std::uint8_t> expected = board.settings;
    veldor::BatchCounts counts;
    for (std::int64_t user = users.first; user <= users.last; ++user) {
        const std::size_t start = static_cast<std::size_t>(user - 1) * length;
        std::vector<std::uint8_t> record(length, 0);
        for (std::size_t i = 0; i < length && start + i < board.settings.size(); ++i) {
            record[i] = board.settings[start + i];
        }
        const std::vector<std::uint8_t> before = record;
        for (const std::size_t c : members) {
            const std::size_t at = c * 10;
            put16(record, at, change.turnOn ? 1 : 0);
            put16(record, at + 2, change.turnOn && change.grant && board.isPrivate(c) == 1 ? 1 : 0);
            if (change.turnOn && !change.keepRead) {
                put32(record, at + 4, pointer(board.highMessage(c), change.offset));
            }
            const bool same = std::memcmp(record.data() + at, before.data() + at, 10) == 0;
            (same ? counts.alreadySo : counts.changed) += 1;
        }
        counts.users += 1;
        if (record != before && !dryRun) {
            if (expected.size() < start + length) expected.resize(start + length, 0);
            std::copy(record.begin(), record.end(),
                      expected.begin() + static_cast<std::ptrdiff_t>(start));
        }
    }

    // The tool's pass, as --network runs it.
    veldor::Board opened;
    veldor::openBoard(opened, veldor::fuzzing::configFile());
    veldor::NetworkBatch batch;
    batch.members = veldor::scanNetworks(opened, network).members;
    batch.change = change;
    batch.users = users;
    batch.dryRun = dryRun;
    if (batch.members.size() != members.size()) std::abort();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (batch.members[i].index != static_cast<std::int64_t>(members[i]) + 1) std::abort();
    }
    veldor::BatchCounts done;
    veldor::runNetworkBatch(opened, batch, done);
    opened.files.closeAll();

    if (done.users != counts.users || done.changed != counts.changed ||
        done.alreadySo != counts.alreadySo || done.skipped != 0) {
        std::abort();
    }
    bool present = false;
    const std::vector<std::uint8_t> after = veldor::fuzzing::settingsNow(present);
    if (after != expected) std::abort();
    // A dry run creates no USERS.SUP.
    if (dryRun && present != board.settingsPresent) std::abort();
    return 0;
}
