/*
 * Reads fixed-length records from an already open numbered file, singly or in blocks, and decodes
 * their fields. The record-by-record walk is built on the block walk, which reuses one buffer for
 * every read, so a visitor must copy whatever it wants to keep after it returns. The decoders work
 * on bytes already in memory and touch no file.
 */
#include "data/host_records.h"

#include <algorithm>

#include "system/block_buffer.h"
#include "data/byte_order.h"

namespace veldor {

HostRecord readHostRecord(FileTable& files, int fileNumber, std::int64_t recordNumber) {
    HostRecord record{};
    files.getRecord(fileNumber, recordNumber, record);
    return record;
}

void forEachHostRecordBlock(
    FileTable& files, int fileNumber, std::int64_t count,
    const std::function<NextBlock(std::int64_t, std::span<const std::uint8_t>)>& visit,
    std::int64_t recordsPerBlock) {
    // Sized for the smaller of the two, so a short file does not take a whole block's memory.
    BlockBuffer block(
        static_cast<std::size_t>(std::min(count, recordsPerBlock) * kHostRecordLength));
    // Record numbers start at 1, and a count of 0 reads nothing. recordsPerBlock must be positive
    // or the loop would not advance.
    for (std::int64_t first = 1; first <= count; first += recordsPerBlock) {
        // The last block may be short: 10 records in blocks of 4 start at 1, 5 and 9 and hold 4, 4
        // and 2.
        const std::int64_t records = std::min(recordsPerBlock, count - first + 1);
        const std::span<std::uint8_t> bytes =
            block.first(static_cast<std::size_t>(records * kHostRecordLength));
        files.getRecord(fileNumber, first, bytes);
        if (visit(first, bytes) == NextBlock::Stop) return;
    }
}

void forEachHostRecord(
    FileTable& files, int fileNumber, std::int64_t count,
    const std::function<void(std::int64_t, std::span<const std::uint8_t>)>& visit,
    std::int64_t recordsPerBlock) {
    forEachHostRecordBlock(
        files, fileNumber, count,
        [&](std::int64_t first, std::span<const std::uint8_t> bytes) {
            const auto records = static_cast<std::int64_t>(bytes.size()) / kHostRecordLength;
            // Turns the place in the block into the file's record number: r = 3 in a block
            // starting at 5 is record 8.
            for (std::int64_t r = 0; r < records; ++r) {
                visit(first + r, bytes.subspan(static_cast<std::size_t>(r * kHostRecordLength),
                                               kHostRecordLength));
            }
            return NextBlock::Read;
        },
        recordsPerBlock);
}

std::string decodeText(std::span<const std::uint8_t> record, std::size_t offset,
                       std::size_t width) {
    const auto field = record.subspan(offset, width);
    // A field with no zero yields its full width; trailing spaces are kept.
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

UserRecord decodeUserRecord(std::span<const std::uint8_t> record) {
    using namespace user_field;
    UserRecord user;
    user.name = decodeText(record, kNameOffset, kNameWidth);
    // The date is shown byte for byte, zeros included, so it is taken raw rather than as text.
    const auto lastCall = record.subspan(kLastCallOffset, kLastCallShown);
    user.lastCall.assign(lastCall.begin(), lastCall.end());
    return user;
}

ConferenceRecord decodeConferenceRecord(std::span<const std::uint8_t> record) {
    using namespace conference_field;
    ConferenceRecord conference;
    conference.networkFlag = loadInt16(record.subspan(kNetworkFlagOffset, 2));
    conference.isPrivate = loadInt16(record.subspan(kIsPrivateOffset, 2));
    conference.name = decodeText(record, kNameOffset, kNameWidth);
    conference.networkName = decodeText(record, kNetworkNameOffset, kNetworkNameWidth);
    // Judged by the first byte alone, so a name made of spaces does not count as empty.
    conference.networkNameEmpty = record[kNetworkNameOffset] == 0;
    conference.highMessage = loadInt32(record.subspan(kHighMessageOffset, 4));
    return conference;
}

}  // namespace veldor
