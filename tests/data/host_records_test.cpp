/*
 * Checks how the board's fixed-length records are counted, decoded and read from a file. The
 * decoders work on a HostRecord in memory, taking each field from its own offset, so their tests
 * need no file. The ReadHostRecord tests write a file, open it through a FileTable and fetch
 * records singly or in blocks, by numbers that start at 1. Bytes past the end of the file read as
 * zeros, which decode to empty texts, so a short or empty file is no error.
 */
#include "data/host_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/board_builder.h"
#include "testing/program_ending.h"

namespace veldor {
namespace {

using testing::TempDir;
using testing::writeWholeFile;

using testing::fatalErrorOf;

// The rest of the record is zero. offset plus the number of bytes must stay within the record,
// since the copy does not check it.
HostRecord recordWith(std::size_t offset, std::string_view bytes) {
    HostRecord record{};
    std::copy(bytes.begin(), bytes.end(), record.begin() + offset);
    return record;
}

TEST(RecordCount, DropsThePartialRecordAndNeverNarrows) {
    struct Case {
        std::int64_t length, recordLength, count;
    };
    // A length one byte short of a record counts as none: 255 of 256 and 1279 of 1280 both give 0.
    // 1000 bytes hold three records of 256, with 232 bytes left over and dropped.
    const Case cases[] = {
        {0, 256, 0},
        {255, 256, 0},
        {511, 256, 1},
        {512, 256, 2},
        {1000, 256, 3},
        {1279, 1280, 0},
        {2560, 1280, 2},
        {32768LL * 256 + 255, 256, 32768},   // past the 16-bit range
        {(1LL << 40) + 17, 256, 1LL << 32},  // past the 32-bit range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recordCount(c.length, c.recordLength), c.count)
            << c.length << " bytes in records of " << c.recordLength;
    }
}

TEST(DecodeText, TakesTheBytesBeforeTheFirstZeroOrTheWholeField) {
    struct Case {
        const char* what;
        std::string field;  // the field's bytes, padded with zeros to its width
        std::size_t width;
        std::string text;
    };
    const std::string full31(31, 'N');
    // Lengths are given for the literals with a zero inside, as they would otherwise be cut there.
    // What follows the first zero is leftover data and must not show up in the text, even when the
    // zero is the very first byte.
    const Case cases[] = {
        {"terminated name", std::string("JOHN DOE\0", 9), 31, "JOHN DOE"},
        {"31 bytes and no zero", full31, 31, full31},
        {"first byte zero", std::string("\0GHOST", 6), 31, ""},
        {"leftover of an older name", std::string("FidoNet\0lderName", 16), 41, "FidoNet"},
        {"blanks and high bytes kept", std::string("  \xB0\xDB x  ", 8), 41, "  \xB0\xDB x  "},
    };
    for (const auto& c : cases) {
        // Placed at 20 rather than 0, so a decoder that ignored the offset would find zeros and
        // return an empty text.
        const HostRecord record = recordWith(20, c.field);
        EXPECT_EQ(decodeText(record, 20, c.width), c.text) << c.what;
    }
    // The field ends where its width ends, even when the next byte is not zero.
    const HostRecord record = recordWith(0, "ABCDEFG");
    EXPECT_EQ(decodeText(record, 0, 3), "ABC");
}

TEST(DecodeUserRecord, TakesTheNameAndTheFirstEightBytesOfTheLastCallAsStored) {
    HostRecord record{};
    record.fill(0xEE);  // bytes the tool does not interpret
    const std::string name("SYSOP\0\xEE", 7);
    std::copy(name.begin(), name.end(), record.begin());
    // Fills the 15-byte field from end to end, with a zero among its first eight bytes.
    const std::string lastCall(
        "01-0\0-9"
        "3:TIMEXX",
        15);
    std::copy(lastCall.begin(), lastCall.end(), record.begin() + 109);

    const UserRecord user = decodeUserRecord(record);
    EXPECT_EQ(user.name, "SYSOP");
    // Unlike the name, this field does not end at a zero: exactly eight bytes are taken, the zero
    // included, and "3" is the last of them.
    EXPECT_EQ(user.lastCall, std::string("01-0\0-93", 8));
}

TEST(DecodeConferenceRecord, ReadsEveryFieldAtItsOffset) {
    HostRecord record{};
    // Bytes that belong to no field get a value other than zero, so a field read from a wrong
    // place gives a wrong number or text.
    record.fill(0x5A);
    record[2] = 0x01;  // networkFlag 1
    record[3] = 0x00;
    record[10] = 0x02;  // isPrivate 2
    record[11] = 0x00;
    const std::string name("General\0", 8);
    std::copy(name.begin(), name.end(), record.begin() + 20);
    const std::string network("Netmail\0zzzzz", 13);
    std::copy(network.begin(), network.end(), record.begin() + 61);
    // highMessage 2,000,000,000 = 0x77359400
    record[102] = 0x00;
    // The low byte comes first, so the hexadecimal digits of the value are stored in pairs from
    // right to left.
    record[103] = 0x94;
    record[104] = 0x35;
    record[105] = 0x77;

    const ConferenceRecord conference = decodeConferenceRecord(record);
    EXPECT_EQ(conference.networkFlag, 1);
    EXPECT_EQ(conference.isPrivate, 2);
    EXPECT_EQ(conference.name, "General");
    EXPECT_EQ(conference.networkName, "Netmail");
    EXPECT_FALSE(conference.networkNameEmpty);
    EXPECT_EQ(conference.highMessage, 2'000'000'000);

    // Negative values, and a network name whose first byte is zero whatever follows it.
    record[2] = record[3] = 0xFF;
    // 0x8000 is the lowest 16-bit value, -32768, so the sign bit must survive the decoding.
    record[10] = 0x00;
    record[11] = 0x80;
    // Only the first byte is cleared; "etmail" still follows it, and the name must count as empty
    // all the same.
    record[61] = 0x00;
    record[102] = record[103] = record[104] = record[105] = 0xFF;
    const ConferenceRecord negative = decodeConferenceRecord(record);
    EXPECT_EQ(negative.networkFlag, -1);
    EXPECT_EQ(negative.isPrivate, -32768);
    EXPECT_EQ(negative.networkName, "");
    EXPECT_TRUE(negative.networkNameEmpty);
    EXPECT_EQ(negative.highMessage, -1);
}

// Gives each test its own directory and table of open files, so a file number used in one test is
// free in the next.
class ReadHostRecord : public ::testing::Test {
  protected:
    // Opens a file holding `bytes` in random mode with 256-byte records as file 3.
    void open(const std::vector<std::uint8_t>& bytes) {
        // The bytes are written before the file is opened, so the table finds it complete.
        writeWholeFile(path, bytes);
        files.openFile(path, FileMode::Random, 3, kHostRecordLength);
    }
    static std::vector<std::uint8_t> numberedBytes(std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        // Values run from 1 to 251 and are never zero, so a zero in a record read back cannot have
        // come from the file. The cycle of 251 does not divide 256, so neighbouring records
        // differ: byte 0 is 1, while byte 256, the first of record 2, is 6.
        for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251 + 1);
        return bytes;
    }

    // path is built from dir, so dir has to be declared before it. files comes last and is
    // therefore destroyed first, before the directory is removed.
    TempDir dir;
    std::string path = dir.path() + "/MCONF.DAT";
    FileTable files;
};

TEST_F(ReadHostRecord, ReadsRecordNFromItsOffsetAndZerosPastTheEnd) {
    const auto bytes = numberedBytes(2 * 256 + 100);  // two records and a partial third
    open(bytes);

    // Record n starts at (n - 1) * 256, so record 2 starts at byte 256.
    const HostRecord second = readHostRecord(files, 3, 2);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), bytes.begin() + 256));

    // Record 3 starts at 512 in a file of 612 bytes: 100 bytes come from the file and the other
    // 156 are zeros.
    const HostRecord partial = readHostRecord(files, 3, 3);
    EXPECT_TRUE(std::equal(partial.begin(), partial.begin() + 100, bytes.begin() + 512));
    EXPECT_TRUE(std::all_of(partial.begin() + 100, partial.end(), [](auto b) { return b == 0; }));

    // This record lies wholly past the end, and still reading it gives zeros instead of an error.
    const HostRecord beyond = readHostRecord(files, 3, 1000);
    EXPECT_EQ(beyond, HostRecord{});
    EXPECT_EQ(decodeConferenceRecord(beyond).name, "");

    // Reading never changes the file.
    EXPECT_EQ(testing::readWholeFile(path), bytes);
}

TEST_F(ReadHostRecord, FirstRecordOfAnEmptyFileIsAllZeros) {
    open({});
    const HostRecord record = readHostRecord(files, 3, 1);
    EXPECT_EQ(record, HostRecord{});
    EXPECT_EQ(decodeUserRecord(record).name, "");
}

TEST_F(ReadHostRecord, RecordNumberBelowOneIsBadRecordNumber) {
    open(numberedBytes(256));
    // The file does hold a record, so the error comes from the number 0 and not from a lack of
    // data.
    EXPECT_EQ(fatalErrorOf([&] { readHostRecord(files, 3, 0); }), ErrorCode::BadRecordNumber);
}

// The blocks come in order, each with the number of its first record, the last one short; a
// visitor that says Stop gets no further block.
TEST_F(ReadHostRecord, BlocksComeInOrderUntilTheVisitorStops) {
    const auto bytes = numberedBytes(10 * 256);
    open(bytes);
    // Stopping at 4, the last block, must give the same result as never stopping.
    for (const std::int64_t stopAt : {0, 1, 3, 4}) {  // 0: never
        std::vector<std::int64_t> firsts;
        std::vector<std::uint8_t> seen;
        forEachHostRecordBlock(
            files, 3, 10,
            [&](std::int64_t first, std::span<const std::uint8_t> records) {
                firsts.push_back(first);
                seen.insert(seen.end(), records.begin(), records.end());
                // The block just received is already counted here, so the count is at least 1 and
                // a stopAt of 0 never matches.
                return static_cast<std::int64_t>(firsts.size()) == stopAt ? NextBlock::Stop
                                                                            : NextBlock::Read;
            },
            3);
        // Ten records in blocks of three make blocks of 3, 3, 3 and 1, starting at these numbers.
        const std::vector<std::int64_t> all = {1, 4, 7, 10};
        const std::size_t blocks = stopAt == 0 ? all.size() : static_cast<std::size_t>(stopAt);
        EXPECT_EQ(firsts, std::vector<std::int64_t>(all.begin(), all.begin() + blocks))
            << "stopping at block " << stopAt;
        // The minimum allows for the short last block: four blocks would be 12 records, but 10
        // exist, so 2560 bytes are expected. Stopping at block 3 gives 9 records, or 2304 bytes.
        const std::size_t length = std::min<std::size_t>(blocks * 3, 10) * 256;
        EXPECT_TRUE(std::equal(seen.begin(), seen.end(), bytes.begin(), bytes.begin() + length))
            << "stopping at block " << stopAt;
        EXPECT_EQ(seen.size(), length);
    }
}

}  // namespace
}  // namespace veldor
