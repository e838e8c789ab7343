/*
 * Checks the helpers that build boards for other tests: the encoders of single host records, the
 * directory written from a plan, and the scoped current directory. The record tests compare slices
 * of an encoded record with bytes written out by hand, so an encoder and its expected value do not
 * share a mistake. The directory tests read the files back from disk and check that the temporary
 * tree goes away with its owner.
 */
#include "testing/board_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The text's bytes in a zero-filled field of the given width.
Bytes field(std::string_view text, std::size_t width) {
    // The text must not be longer than the width, since the copy does not check it.
    Bytes bytes(width, 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    return bytes;
}

Bytes slice(const HostRecord& record, std::size_t offset, std::size_t width) {
    // The range must lie inside the record: offset + width is at most 256.
    return Bytes(record.begin() + offset, record.begin() + offset + width);
}

TEST(BoardBuilder, UserRecordHoldsItsTextsAtTheirOffsetsAndFillerElsewhere) {
    // The slices below meet end to end and cover the whole record: 31 + 78 + 15 + 132 = 256. A
    // stray byte anywhere would break one of them.
    const HostRecord record =
        encodeUserRecord({.name = std::string(31, 'Z'), .lastCall = "12-31-99", .filler = 0xA5});
    EXPECT_EQ(slice(record, 0, 31), Bytes(31, 'Z'));  // no room for a terminating zero
    EXPECT_EQ(slice(record, 109, 15), field("12-31-99", 15));
    EXPECT_EQ(slice(record, 31, 78), Bytes(78, 0xA5));
    EXPECT_EQ(slice(record, 124, 132), Bytes(132, 0xA5));
}

TEST(BoardBuilder, ConferenceRecordHoldsItsFieldsAtTheirOffsets) {
    // The length 7 keeps the text after the inner zero, where a plain literal would stop at "Net".
    // Numbers are stored low byte first: -2 is 0xFFFE, so FE FF; 258 is 0x0102, so 02 01;
    // -16,777,217 is 0xFEFFFFFF, so FF FF FF FE.
    const HostRecord record = encodeConferenceRecord({.name = "Sysop",
                                                      .networkFlag = -2,
                                                      .isPrivate = 258,
                                                      .networkName = std::string("Net\0Old", 7),
                                                      .highMessage = -16'777'217,
                                                      .filler = 0x3C});
    EXPECT_EQ(slice(record, 0, 2), Bytes(2, 0x3C));
    EXPECT_EQ(slice(record, 2, 2), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(slice(record, 4, 6), Bytes(6, 0x3C));
    EXPECT_EQ(slice(record, 10, 2), (Bytes{0x02, 0x01}));
    EXPECT_EQ(slice(record, 12, 8), Bytes(8, 0x3C));
    EXPECT_EQ(slice(record, 20, 41), field("Sysop", 41));
    EXPECT_EQ(slice(record, 61, 41), field(std::string_view("Net\0Old", 7), 41));
    EXPECT_EQ(slice(record, 102, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(slice(record, 106, 150), Bytes(150, 0x3C));
}

TEST(BoardBuilder, RefusesTextsLongerThanTheirFields) {
    // Each text is one character over its field: 31, 15 and 41 bytes.
    EXPECT_THROW(encodeUserRecord({.name = std::string(32, 'x')}), std::length_error);
    EXPECT_THROW(encodeUserRecord({.lastCall = std::string(16, 'x')}), std::length_error);
    EXPECT_THROW(encodeConferenceRecord({.name = std::string(42, 'x')}), std::length_error);
}

TEST(BoardBuilder, WritesTheWholeBoardIntoATemporaryDirectory) {
    // Declared outside the block so the path outlives the board and its removal can be checked.
    std::string root;
    {
        BoardPlan plan;
        plan.users = {{.name = "ONE"}, {.name = "TWO"}};
        plan.conferences = {{.name = "Main"}, {.name = "Local"}, {.name = "Echo"}};
        plan.fileAreaCount = 2;
        UserSettings second = emptySettings(3, 2);
        second.entry(3).lastRead = 99;
        plan.settings = {emptySettings(3, 2), second};
        plan.configFirstLine = "My board";
        const BoardDirectory board(plan);
        root = board.root();

        EXPECT_EQ(board.dataPath(), root + "/board/");
        EXPECT_EQ(readWholeFile(root + "/VELDOR.CFG"),
                  bytesOf("My board\r\n" + root + "/board/\r\n"));
        EXPECT_EQ(fs::file_size(board.dataFile("USERS.DAT")), 512u);
        EXPECT_EQ(fs::file_size(board.dataFile("MCONF.DAT")), 768u);
        // 2 file areas at 1,280 bytes each, where users and conferences take 256.
        EXPECT_EQ(fs::file_size(board.dataFile("FAREA.DAT")), 2560u);
        // Two records of 34 bytes, each 3 * 10 for the conferences plus 2 * 2 for the file areas.
        EXPECT_EQ(board.settingsBytes().size(), 68u);
        EXPECT_EQ(board.settingsOf(2), second);
        EXPECT_EQ(board.settingsOf(3), emptySettings(3, 2));  // past the end
        EXPECT_EQ(board.layout().recordLength(), 34);
        // Settings made for 2 conferences do not fit a board that has 1, and the constructor
        // refuses them.
        EXPECT_THROW(BoardDirectory({.conferences = {{}}, .settings = {emptySettings(2, 0)}}),
                     std::length_error);
    }
    EXPECT_FALSE(fs::exists(root));
}

TEST(BoardBuilder, SettingsFileCanBeRawOrAbsent) {
    // Raw bytes go into the file unchanged, even when they form no valid settings record.
    const BoardDirectory raw({.rawSettings = Bytes{1, 2, 3}});
    EXPECT_EQ(raw.settingsBytes(), (Bytes{1, 2, 3}));
    const BoardDirectory none({.writeSettingsFile = false});
    EXPECT_FALSE(fs::exists(none.dataFile("USERS.SUP")));
    EXPECT_TRUE(fs::exists(none.dataFile("USERS.DAT")));
}

TEST(BoardBuilder, ScopedWorkingDirectoryComesBack) {
    const auto before = fs::current_path();
    const TempDir dir;
    {
        const ScopedWorkingDirectory inside(dir.path());
        // The system reports the current directory with symbolic links resolved, so the expected
        // path is resolved too.
        EXPECT_EQ(fs::current_path(), fs::canonical(dir.path()));
    }
    EXPECT_EQ(fs::current_path(), before);
}

}  // namespace
}  // namespace veldor::testing
