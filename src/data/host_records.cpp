#include "data/host_records.h"

#include <algorithm>

#include "data/byte_order.h"
#include "system/block_buffer.h"
#include "text/values.h"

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

namespace {

// Users read per call of the search: 1,024 records, 256 KiB, one positioned read.
constexpr std::int64_t kSearchBlockRecords = 1024;

// Whether the name field of a user record, upper-cased, equals the upper-cased search text.
// The name is the field's bytes before its first zero, or the whole field.
bool nameMatches(const std::uint8_t* record, std::string_view upperSearch) {
    const std::uint8_t* name = record + user_field::kNameOffset;
    for (std::size_t i = 0; i < user_field::kNameWidth; ++i) {
        if (name[i] == 0) {
            return i == upperSearch.size();
        }
        if (i == upperSearch.size() ||
            upperCase(name[i]) != static_cast<std::uint8_t>(upperSearch[i])) {
            return false;
        }
    }
    return upperSearch.size() == user_field::kNameWidth;
}

// The test nearly every other name fails, made first and on one byte: the byte where a match
// must end holds the search text's last byte, upper-cased (a letter's two cases give the same
// byte with bit 5 set). Without it the search for the last of 1,000,000 users takes 19.5 ms
// against 11.1 ms (`make compare WHICH=search BEFORE=...`, case "search, last of 1,000,000
// users", medians of 21 runs side by side, on a loaded machine; 23.7 against 16.1 ms over 9).
class LastByteOfName {
  public:
    explicit LastByteOfName(std::string_view upperSearch)
        : at_(user_field::kNameOffset + upperSearch.size() - 1) {
        const auto last = static_cast<std::uint8_t>(upperSearch.back());
        const bool letter = last >= 'A' && last <= 'Z';
        fold_ = letter ? 0x20 : 0;
        wanted_ = static_cast<std::uint8_t>(last | fold_);
    }
    bool mayMatch(const std::uint8_t* record) const { return (record[at_] | fold_) == wanted_; }

  private:
    std::size_t at_;
    std::uint8_t fold_ = 0;
    std::uint8_t wanted_ = 0;
};

}  // namespace

std::int64_t findUserNamed(FileTable& files, int fileNumber, std::int64_t userCount,
                           std::string_view upperSearch) {
    // An empty text is abandoned before; a text longer than the field is no stored name.
    if (upperSearch.empty() || upperSearch.size() > user_field::kNameWidth) {
        return 0;
    }
    const LastByteOfName last(upperSearch);
    std::int64_t found = 0;
    forEachHostRecordBlock(
        files, fileNumber, userCount,
        [&](std::int64_t first, std::span<const std::uint8_t> buffer) {
            const auto records = static_cast<std::int64_t>(buffer.size()) / kHostRecordLength;
            const auto record = [&buffer](std::int64_t i) {
                return buffer.data() + i * kHostRecordLength;
            };
            for (std::int64_t i = 0; i < records; ++i) {
                if (last.mayMatch(record(i)) && nameMatches(record(i), upperSearch)) {
                    found = first + i;
                    return NextBlock::Stop;
                }
            }
            return NextBlock::Read;
        },
        kSearchBlockRecords);
    return found;
}

}  // namespace veldor
