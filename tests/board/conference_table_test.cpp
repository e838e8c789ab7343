#include "board/conference_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "system/program_end.h"
#include "testing/board_builder.h"

namespace veldor {
namespace {

using testing::ConferencePlan;
using testing::encodeConferenceRecord;

// Each name is kept at its own length, one after another: a name ends at its first zero or at
// the field's 41 bytes, and neither an empty name nor a full one runs into its neighbours.
TEST(ConferenceTable, KeepsEachNameAtItsLengthBesideItsNumbers) {
    HostRecord withTail = encodeConferenceRecord({.name = "Short"});
    withTail[conference_field::kNameOffset + 6] = 'X';  // after the terminating zero
    const struct {
        HostRecord record;
        std::string name;
        std::int16_t isPrivate;
        std::int32_t highMessage;
    } cases[] = {
        {encodeConferenceRecord(
             {.name = std::string(41, 'F'), .isPrivate = -2, .highMessage = 2'147'483'647}),
         std::string(41, 'F'), -2, 2'147'483'647},
        {encodeConferenceRecord({.name = "", .isPrivate = 1, .highMessage = -1}), "", 1, -1},
        {withTail, "Short", 0, 0},
        {encodeConferenceRecord({.name = "\x01\xff\x1b[2J", .highMessage = 7}), "\x01\xff\x1b[2J",
         0, 7},
        // The zero just before, on and just after a boundary of eight bytes, and the last byte.
        {encodeConferenceRecord({.name = std::string(7, 'a')}), std::string(7, 'a'), 0, 0},
        {encodeConferenceRecord({.name = std::string(8, '\x80')}), std::string(8, '\x80'), 0, 0},
        {encodeConferenceRecord({.name = std::string(9, '\xff')}), std::string(9, '\xff'), 0, 0},
        {encodeConferenceRecord({.name = std::string(39, 'b')}), std::string(39, 'b'), 0, 0},
        {encodeConferenceRecord({.name = std::string(40, 'c')}), std::string(40, 'c'), 0, 0},
    };
    ConferenceTable table;
    table.reset(std::size(cases));
    for (const auto& c : cases) table.add(c.record);
    ASSERT_EQ(table.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const ConferenceTable::Entry entry = table[static_cast<std::int64_t>(i) + 1];
        EXPECT_EQ(entry.name, cases[i].name) << "conference " << i + 1;
        EXPECT_EQ(entry.isPrivate, cases[i].isPrivate) << "conference " << i + 1;
        EXPECT_EQ(entry.highMessage, cases[i].highMessage) << "conference " << i + 1;
    }

    table.reset(0);
    EXPECT_TRUE(table.empty());
}

// A name's start is found from its group of 64 and the lengths before it in the group: names of
// every length across several groups, added in blocks that do not end on a group's edge, each
// come back whole, the first and last of a group included.
TEST(ConferenceTable, FindsEveryNameAcrossGroupsAndBlocks) {
    constexpr std::size_t kConferences = 64 * 3 + 5;
    std::vector<std::uint8_t> records;
    std::vector<std::string> names;
    for (std::size_t c = 1; c <= kConferences; ++c) {
        names.push_back(std::string(c * 7 % 42, static_cast<char>('A' + c % 26)));
        const HostRecord record = encodeConferenceRecord(
            {.name = names.back(), .highMessage = static_cast<std::int32_t>(c * 1000)});
        records.insert(records.end(), record.begin(), record.end());
    }
    ConferenceTable table;
    table.reset(kConferences);
    const std::span<const std::uint8_t> all(records);
    for (std::size_t first = 0; first < kConferences; first += 50) {
        const std::size_t count = std::min<std::size_t>(50, kConferences - first);
        table.add(all.subspan(first * kHostRecordLength, count * kHostRecordLength));
    }
    ASSERT_EQ(table.size(), kConferences);
    for (std::size_t c = 1; c <= kConferences; ++c) {
        const ConferenceTable::Entry entry = table[static_cast<std::int64_t>(c)];
        EXPECT_EQ(entry.name, names[c - 1]) << "conference " << c;
        EXPECT_EQ(entry.highMessage, static_cast<std::int32_t>(c * 1000)) << "conference " << c;
    }
}

// The table's bytes are counted where they cannot wrap: on a 32-bit host 81,037,119 conferences
// of 53 bytes are 53 bytes past 4 GiB, which a wrapped size would map as a table of 53 bytes and
// then fill past its end. Past what the table indexes is refused on every host. A count a host
// may hold is held or refused as its memory allows, but never given a table too small.
TEST(ConferenceTable, ACountTooLargeForTheHostIsOutOfMemoryAndNotATableTooSmall) {
    constexpr bool k32Bit = sizeof(std::size_t) == 4;
    const struct {
        std::int64_t count;
        bool mustRefuse;
    } cases[] = {
        {104'755'300, true},     // one past what a name's 32-bit start reaches
        {81'037'119, k32Bit},    // 53 bytes each: the first count past 4 GiB
        {-1, true},
    };
    for (const auto& c : cases) {
        ConferenceTable table;
        try {
            table.reset(c.count);
            EXPECT_FALSE(c.mustRefuse) << c.count << " conferences were given a table";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.error, ErrorCode::OutOfMemory) << c.count;
        }
    }
}

}  // namespace
}  // namespace veldor
