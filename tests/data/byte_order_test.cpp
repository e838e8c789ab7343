// The files' byte order, and the two ways a table of records laid out as the file lays them out
// is read and written: as its bytes on a host of the files' order, record by record elsewhere.
// Both ways are taken here on any host.

#include "data/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "data/settings_record.h"

namespace veldor {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteOrder, FieldsAreLittleEndianTwosComplement) {
    const Bytes bytes = {0x34, 0x12, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(loadInt16(std::span(bytes).subspan(0, 2)), 0x1234);
    EXPECT_EQ(loadInt16(std::span(bytes).subspan(2, 2)), -2);
    EXPECT_EQ(loadInt32(std::span(bytes).subspan(4, 4)), 0x12345678);
    EXPECT_EQ(loadInt32(std::span(bytes).subspan(8, 4)), INT32_MIN);
    Bytes stored(12);
    storeInt16(std::span(stored).subspan(0, 2), 0x1234);
    storeInt16(std::span(stored).subspan(2, 2), -2);
    storeInt32(std::span(stored).subspan(4, 4), 0x12345678);
    storeInt32(std::span(stored).subspan(8, 4), INT32_MIN);
    EXPECT_EQ(stored, bytes);
}

// Three entries and two words, with every field's value worked out by hand from the bytes.
struct Table {
    Bytes entryBytes;
    Bytes wordBytes;
    std::vector<ConferenceEntry> entries;
    std::vector<std::int16_t> words;
};

Table handMadeTable() {
    Table table;
    std::mt19937 random(7);
    for (int e = 0; e < 3; ++e) {
        Bytes bytes(10);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        table.entryBytes.insert(table.entryBytes.end(), bytes.begin(), bytes.end());
        const auto word = [&](int at) {
            return static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
        };
        const auto lastRead = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(bytes[4]) | static_cast<std::uint32_t>(bytes[5]) << 8 |
            static_cast<std::uint32_t>(bytes[6]) << 16 | static_cast<std::uint32_t>(bytes[7]) << 24);
        table.entries.push_back({word(0), word(2), lastRead, word(8)});
    }
    table.wordBytes = {0x01, 0x80, 0xFF, 0x7F};
    table.words = {-32767, 32767};
    return table;
}

// g++ 12 at -O3 vectorizes the record-by-record store for more records than the table has, and
// then warns that the vector path would write past the four bytes given (-Wstringop-overflow),
// which it never runs.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
template <HostOrder order>
void readsAndWritesTheTable() {
    const Table table = handMadeTable();
    std::vector<ConferenceEntry> entries(3);
    std::vector<std::int16_t> words(2);
    loadRecords<order>(std::span<const std::uint8_t>(table.entryBytes), entries.data(), loadEntry);
    loadRecords<order>(std::span<const std::uint8_t>(table.wordBytes), words.data(), loadInt16);
    EXPECT_EQ(entries, table.entries);
    EXPECT_EQ(words, table.words);

    Bytes entryBytes(30), wordBytes(4);
    storeRecords<order>(std::span<const ConferenceEntry>(table.entries), entryBytes.data(),
                        storeEntry);
    storeRecords<order>(std::span<const std::int16_t>(table.words), wordBytes.data(), storeInt16);
    EXPECT_EQ(entryBytes, table.entryBytes);
    EXPECT_EQ(wordBytes, table.wordBytes);

    // Read as the file's bytes straight into the table, then made values in place.
    std::vector<ConferenceEntry> inPlace(3);
    std::memcpy(static_cast<void*>(inPlace.data()), table.entryBytes.data(), 30);
    recordsFromFileBytes<order>(std::span(inPlace), loadEntry);
    EXPECT_EQ(inPlace, table.entries);
    std::vector<std::int16_t> wordsInPlace(2);
    std::memcpy(wordsInPlace.data(), table.wordBytes.data(), 4);
    recordsFromFileBytes<order>(std::span(wordsInPlace), loadInt16);
    EXPECT_EQ(wordsInPlace, table.words);

    // Nothing at all is nothing to do.
    loadRecords<order>(std::span<const std::uint8_t>(), entries.data(), loadEntry);
    storeRecords<order>(std::span<const ConferenceEntry>(), entryBytes.data(), storeEntry);
    EXPECT_EQ(entries, table.entries);
    EXPECT_EQ(entryBytes, table.entryBytes);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(ByteOrder, RecordByRecordReadsAndWritesTheTableOnAnyHost) {
    readsAndWritesTheTable<HostOrder::Other>();
}

TEST(ByteOrder, AsTheirBytesOnAHostOfTheFilesOrder) {
    if constexpr (kHostOrder != HostOrder::AsTheFiles) {
        GTEST_SKIP() << "this host keeps integers in another order than the files";
    } else {
        readsAndWritesTheTable<HostOrder::AsTheFiles>();
    }
}

}  // namespace
}  // namespace veldor
