#include "data/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/byte_order.h"
#include "system/block_buffer.h"
#include "testing/board_builder.h"
#include "testing/hostile_files.h"
#include "testing/in_child.h"
#include "testing/lock_holder.h"
#include "testing/program_ending.h"

namespace veldor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::readWholeFile;
using testing::TempDir;
using testing::writeWholeFile;

using testing::fatalErrorOf;

Bytes randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

TEST(SettingsLayout, LengthAndOffsetsAreExactAndWide) {
    const SettingsLayout small{3, 2};
    EXPECT_EQ(small.recordLength(), 34);
    EXPECT_EQ(small.recordOffset(1), 0);
    EXPECT_EQ(small.recordOffset(2), 34);

    // 100,000 conferences and 40,000 file areas: a record far past 32,767 bytes, and offsets past
    // the 32-bit range.
    const SettingsLayout large{100'000, 40'000};
    EXPECT_EQ(large.recordLength(), 1'080'000);
    EXPECT_EQ(large.recordOffset(10'000), 9'999LL * 1'080'000);
    EXPECT_EQ((SettingsLayout{0, 0}.recordLength()), 0);
}

TEST(SettingsCodec, EntryBytesAreLittleEndianInFieldOrder) {
    const ConferenceEntry entry{
        .queued = 1, .access = -1, .lastRead = 16'777'217, .auxWord = -32768};
    const std::array<std::uint8_t, 10> expected{0x01, 0x00, 0xFF, 0xFF, 0x01,
                                                0x00, 0x00, 0x01, 0x00, 0x80};
    EXPECT_EQ(encodeEntry(entry), expected);
    EXPECT_EQ(decodeEntry(expected, 1), entry);
}

TEST(SettingsCodec, PlacesEveryFieldOfTheRecord) {
    const SettingsLayout layout{3, 2};
    UserSettings settings = testing::emptySettings(3, 2);
    settings.entry(2) = {.queued = 1, .access = 0, .lastRead = 0x01020304, .auxWord = 0x0506};
    settings.fileAreaWords = {0x0A0B, -2};

    const Bytes record = encodeSettings(settings);
    ASSERT_EQ(record.size(), 34u);
    Bytes expected(34, 0);
    expected[10] = 0x01;                       // conference 2 queued
    expected[14] = 0x04, expected[15] = 0x03;  // conference 2 lastRead
    expected[16] = 0x02, expected[17] = 0x01;
    expected[18] = 0x06, expected[19] = 0x05;  // conference 2 auxWord
    expected[30] = 0x0B, expected[31] = 0x0A;  // file area 1
    expected[32] = 0xFE, expected[33] = 0xFF;  // file area 2
    EXPECT_EQ(record, expected);
    EXPECT_EQ(decodeSettings(record, layout), settings);
    EXPECT_EQ(decodeEntry(record, 2), settings.entry(2));
}

TEST(SettingsCodec, AnyRecordDecodesAndEncodesBackBitForBit) {
    const SettingsLayout layouts[] = {{3, 2}, {0, 7}, {5, 0}, {3'500, 11}};
    unsigned seed = 1;
    for (const auto& layout : layouts) {
        const Bytes record = randomBytes(layout.recordLength(), seed++);
        const UserSettings settings = decodeSettings(record, layout);
        EXPECT_EQ(static_cast<std::int64_t>(settings.entries.size()), layout.conferenceCount);
        EXPECT_EQ(static_cast<std::int64_t>(settings.fileAreaWords.size()), layout.fileAreaCount);
        EXPECT_EQ(encodeSettings(settings), record) << layout.conferenceCount << " conferences";
    }
}

TEST(SettingsCodec, MisfitArgumentsEndTheProgram) {
    const Bytes record(34, 0);
    EXPECT_EQ(fatalErrorOf([&] { decodeEntry(record, 0); }), ErrorCode::IllegalFunctionCall);
    EXPECT_EQ(fatalErrorOf([&] { decodeEntry(record, 4); }), ErrorCode::IllegalFunctionCall);
    EXPECT_EQ(fatalErrorOf([&] {
                  decodeSettings(record, {3, 3});
              }),
              ErrorCode::IllegalFunctionCall);
}

// USERS.SUP in a temporary directory, read and written through a real FileTable.
class SettingsFileTest : public ::testing::Test {
  protected:
    SettingsFile file(SettingsLayout layout) { return {files, path, layout}; }

    TempDir dir;
    std::string path = dir.path() + "/USERS.SUP";
    FileTable files;
};

TEST_F(SettingsFileTest, MissingFileIsCreatedEmptyAndReadsAsZeros) {
    const auto settings = file({3, 2});
    EXPECT_EQ(settings.loadUserSettings(1), testing::emptySettings(3, 2));
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// A load reads the record a block at a time (64,000 bytes) and decodes into the tables it is
// given: every entry and word of a record of several blocks lands in its place, whether the
// entries end inside a block, at a block's end, or there are none; the tables of a user loaded
// before are replaced whole, also by the zeros of a record cut short.
TEST_F(SettingsFileTest, LoadsOfSeveralBlocksReplaceTheTablesTheyAreGiven) {
    const SettingsLayout layouts[] = {{13'000, 7}, {6'400, 40'000}, {0, 50'000}};
    for (const SettingsLayout& layout : layouts) {
        SCOPED_TRACE(std::to_string(layout.conferenceCount) + " conferences, " +
                     std::to_string(layout.fileAreaCount) + " file areas");
        const auto length = static_cast<std::size_t>(layout.recordLength());
        // Users 1 and 2 whole, user 3 cut off part-way into its second block.
        const Bytes original = randomBytes(2 * length + 70'000, 19);
        writeWholeFile(path, original);
        const auto settings = file(layout);

        UserSettings loaded = testing::emptySettings(2, 1);  // another board's shape
        settings.loadUserSettings(2, loaded);
        EXPECT_EQ(loaded, decodeSettings(std::span(original).subspan(length, length), layout));

        Bytes user3(original.begin() + 2 * static_cast<std::ptrdiff_t>(length), original.end());
        user3.resize(length, 0);
        settings.loadUserSettings(3, loaded);  // the same shape: written in place
        EXPECT_EQ(loaded, decodeSettings(user3, layout));
        EXPECT_EQ(readWholeFile(path), original);
    }
}

// A new table is zero already, and a load into it copies only the pages of memory the record
// changes. Whatever is left out, the table holds the record: a user whose record is zero but
// for single bytes at the edges of the blocks and pages read (13,000 conferences: three blocks
// of 64,000 bytes or less), or a byte in every page, or none, or whose record lies past the end
// of the file, loads whole into a new table; and the same user loaded into a table that held
// another user's entries replaces them all.
TEST_F(SettingsFileTest, ARecordMostlyZeroLoadsWholeIntoANewTableAndOverAnOldOne) {
    const SettingsLayout layout{13'000, 3};
    const auto length = static_cast<std::size_t>(layout.recordLength());
    std::vector<std::size_t> everyPage;
    for (std::size_t at = 7; at < length; at += 4'093) everyPage.push_back(at);
    const struct {
        const char* what;
        std::vector<std::size_t> setBytes;
    } cases[] = {
        {"edges of blocks and pages",
         {0, 1, 4'095, 4'096, 4'097, 63'999, 64'000, 64'001, 127'999, 128'000, 129'999, 130'000,
          length - 1}},
        {"a byte in every page", everyPage},
        {"zero throughout", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes user1 = randomBytes(length, 29);
        Bytes user2(length, 0);
        for (const std::size_t at : c.setBytes) user2[at] = 0xA5;
        Bytes contents = user1;
        contents.insert(contents.end(), user2.begin(), user2.end());
        writeWholeFile(path, contents);
        const auto settings = file(layout);

        EXPECT_EQ(settings.loadUserSettings(2), decodeSettings(user2, layout));
        EXPECT_EQ(settings.loadUserSettings(3), decodeSettings(Bytes(length, 0), layout));

        UserSettings reused = settings.loadUserSettings(1);
        settings.loadUserSettings(2, reused);
        EXPECT_EQ(reused, decodeSettings(user2, layout));
        settings.loadUserSettings(3, reused);
        EXPECT_EQ(reused, decodeSettings(Bytes(length, 0), layout));
    }
}

// A change that stops part-way (here at a file size limit, with SIGXFSZ ignored as the program
// ignores it) leaves the file as it was: an entry update whose one entry the limit cuts puts back
// the bytes it wrote; a pass update over two runs of entries, the second cut at its pages and the
// limit inside it, puts back the first run and every part of the second written before it.
TEST_F(SettingsFileTest, AChangeThatStopsPartWayLeavesTheFileAsItWas) {
    const SettingsLayout layout{3'000, 4};
    const auto length = layout.recordLength();
    const Bytes original = randomBytes(static_cast<std::size_t>(3 * length), 23);
    const auto setQueued = [](ConferenceEntry entry) {
        entry.queued = 77;
        return entry;
    };
    const std::vector<RecordRange> runs = {entryRange(1, 2), entryRange(2'000, 1'000)};
    const auto queueAll = [](std::span<std::uint8_t> entries) {
        for (std::size_t at = 0; at < entries.size(); at += kConferenceEntryLength) {
            storeInt16(entries.subspan(at, 2), 77);
        }
    };
    const struct {
        const char* name;
        std::int64_t limit;  // from the start of user 2's record
        std::function<void()> change;
    } cases[] = {
        {"conference 1", 5, [&] { file(layout).updateSettingsEntry(2, 1, setQueued); }},
        {"conference 2999", 2'998 * 10 + 1,
         [&] { file(layout).updateSettingsEntry(2, 2'999, setQueued); }},
        {"two runs", 25'000,
         [&] {
             SettingsPass pass(file(layout));
             pass.update(2, runs, queueAll);
         }},
    };
    for (const auto& c : cases) {
        writeWholeFile(path, original);
        const int result = testing::inChild(testing::Rights::Keep, [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(layout.recordOffset(2) + c.limit);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
            const auto error = fatalErrorOf(c.change);
            return error ? static_cast<int>(*error) : 0;
        });
        EXPECT_EQ(result, static_cast<int>(ErrorCode::DiskFull)) << c.name;
        EXPECT_TRUE(readWholeFile(path) == original) << c.name;
    }

    // Without the limit the entries change and nothing else.
    writeWholeFile(path, original);
    file(layout).updateSettingsEntry(2, 2'999, setQueued);
    SettingsPass pass(file(layout));
    pass.update(2, runs, queueAll);
    pass.finish();
    Bytes expected = original;
    const auto queuedAt = [&](std::int64_t conference) {
        storeInt16(std::span(expected).subspan(
                       static_cast<std::size_t>(layout.recordOffset(2) + (conference - 1) * 10), 2),
                   77);
    };
    queuedAt(1);
    queuedAt(2);
    for (std::int64_t c = 2'000; c <= 2'999; ++c) queuedAt(c);
    EXPECT_TRUE(readWholeFile(path) == expected);
}

// Every one-shot operation, and a pass, closes the file however it ends: a change that ends the
// program, a record kept locked by another open until the lock wait is ended, a failed write.
TEST_F(SettingsFileTest, TheFileIsClosedOnEveryWayOutOfAnOperation) {
    const SettingsLayout layout{3, 2};
    writeWholeFile(path, randomBytes(3 * 34, 5));
    const auto settings = file(layout);
    const auto endsHere = [](const ConferenceEntry&) -> ConferenceEntry {
        fatalError(ErrorCode::Overflow);
    };
    EXPECT_EQ(fatalErrorOf([&] { settings.updateSettingsEntry(2, 1, endsHere); }),
              ErrorCode::Overflow);
    EXPECT_EQ(files.freeFileNumber(), 1);
    EXPECT_EQ(fatalErrorOf([&] {
                  SettingsPass pass(settings);
                  pass.update(2, [](std::span<std::uint8_t>) { fatalError(ErrorCode::Overflow); });
              }),
              ErrorCode::Overflow);
    EXPECT_EQ(files.freeFileNumber(), 1);

    // Another open of the file holds user 2's record; the wait for it is ended at once.
    FileTable holder;
    holder.openFile(path, FileMode::Binary, 1);
    holder.lockRange(1, layout.recordOffset(2), layout.recordLength(), LockMode::Exclusive);
    files.setLockWaitHook([] { fatalError(ErrorCode::PermissionDenied); });
    const std::vector<std::function<void()>> waits = {
        [&] { settings.loadUserSettings(2); },
        [&] { settings.updateSettingsEntry(2, 1, [](auto entry) { return entry; }); },
        [&] {
            SettingsPass pass(settings);
            pass.update(2, [](std::span<std::uint8_t>) {});
        },
    };
    for (std::size_t i = 0; i < waits.size(); ++i) {
        EXPECT_EQ(fatalErrorOf(waits[i]), ErrorCode::PermissionDenied) << "operation " << i;
        EXPECT_EQ(files.freeFileNumber(), 1) << "operation " << i;
    }
}

// A record whose end would lie past what a file offset can hold is refused, by every way in,
// before the file is opened (a missing one is not even created), locked, read or written:
// computed without the check, (user - 1) * length wraps round to another user's record.
TEST_F(SettingsFileTest, ARecordPastWhatAFileCanHoldIsBadRecordNumberBeforeAnything) {
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    const SettingsLayout layout{103, 0};  // 1,030 bytes a record
    const std::int64_t lastFitting = (kLargest - 1030) / 1030 + 1;
    EXPECT_TRUE(layout.recordFits(lastFitting));
    EXPECT_FALSE(layout.recordFits(lastFitting + 1));
    EXPECT_FALSE(layout.recordFits(0));
    EXPECT_TRUE((SettingsLayout{0, 0}).recordFits(kLargest))
        << "a record of no bytes fits anywhere";
    // 2^54 + 1: 2^54 records of 1,024 bytes wrap to offset 0, user 1's record.
    const SettingsLayout wrapping{102, 2};
    EXPECT_EQ(wrapping.recordLength(), 1024);
    EXPECT_FALSE(wrapping.recordFits((std::int64_t{1} << 54) + 1));

    for (const std::int64_t user : {lastFitting + 1, kLargest}) {
        for (const SettingsAccess access : {SettingsAccess::ReadWrite, SettingsAccess::ReadOnly}) {
            const SettingsFile settings{files, path, layout, access};
            UserSettings into;
            const std::vector<std::function<void()>> ways = {
                [&] { settings.loadUserSettings(user, into); },
                [&] {
                    settings.updateSettingsEntry(user, 1,
                                                 [](const ConferenceEntry& e) { return e; });
                },
                [&] {
                    SettingsPass pass(settings);
                    pass.update(user, [](std::span<std::uint8_t>) {});
                },
            };
            for (std::size_t i = 0; i < ways.size(); ++i) {
                const bool writes = i == 1;
                if (writes && access == SettingsAccess::ReadOnly) continue;
                EXPECT_EQ(fatalErrorOf(ways[i]), ErrorCode::BadRecordNumber) << "way " << i;
                EXPECT_EQ(files.freeFileNumber(), 1) << "way " << i;
                // A pass opens the file when it begins; its update refuses the record.
                if (i != 2) {
                    EXPECT_FALSE(std::filesystem::exists(path)) << "way " << i;
                }
                if (i == 2 && std::filesystem::exists(path)) {
                    EXPECT_TRUE(readWholeFile(path).empty());
                }
                std::filesystem::remove(path);
            }
        }
    }
}

// A link to a device of the test's own, as /dev/null (or, where no device can be made, to a
// FIFO): the writes would go nowhere.
TEST_F(SettingsFileTest, ASettingsFileThatIsNotARegularFileIsRefusedForWritesToo) {
    const std::string device = dir.path() + "/null";
    if (!testing::makeOwnDevice(device, testing::Device::Null).empty()) {
        ASSERT_EQ(::mkfifo(device.c_str(), 0600), 0);
    }
    std::filesystem::create_symlink(device, path);
    const auto settings = file({3, 2});
    EXPECT_EQ(
        fatalErrorOf([&] { settings.updateSettingsEntry(1, 1, [](auto entry) { return entry; }); }),
        ErrorCode::PathFileAccessError);
    EXPECT_EQ(fatalErrorOf([&] { SettingsPass pass(settings); }), ErrorCode::PathFileAccessError);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
}

// An entry update takes conferences 1 to the board's count: the last is written in its place,
// one past it (or 0) is error 5, before the file is opened.
TEST_F(SettingsFileTest, AnEntryUpdateTakesEveryConferenceOfTheRecordAndNoOther) {
    const SettingsLayout layout{3, 2};
    const Bytes original = randomBytes(2 * 34, 7);
    writeWholeFile(path, original);
    const auto settings = file(layout);
    const auto setQueued = [](ConferenceEntry entry) {
        entry.queued = 77;
        return entry;
    };
    settings.updateSettingsEntry(2, 3, setQueued);
    Bytes expected = original;
    storeInt16(std::span(expected).subspan(34 + 20, 2), 77);
    EXPECT_TRUE(readWholeFile(path) == expected);
    for (const std::int64_t conference : {0, 4}) {
        EXPECT_EQ(fatalErrorOf([&] { settings.updateSettingsEntry(2, conference, setQueued); }),
                  ErrorCode::IllegalFunctionCall)
            << conference;
    }
    EXPECT_TRUE(readWholeFile(path) == expected);
    EXPECT_EQ(files.freeFileNumber(), 1);
}

// Read alone, only a USERS.SUP that is not there reads as zeros: one the system cannot reach for
// another reason (a link that leads back to itself) is the failure of its open.
TEST_F(SettingsFileTest, AFileThatCannotBeReachedIsAFailureNotZeros) {
    std::filesystem::create_symlink(path, path);
    const SettingsFile readOnly{files, path, {3, 2}, SettingsAccess::ReadOnly};
    UserSettings into;
    EXPECT_EQ(fatalErrorOf([&] { readOnly.loadUserSettings(1, into); }),
              ErrorCode::PathFileAccessError);
    EXPECT_EQ(fatalErrorOf([&] { SettingsPass pass(readOnly); }), ErrorCode::PathFileAccessError);
    EXPECT_EQ(files.freeFileNumber(), 1);
}

// Another program saves USERS.SUP by writing a new file and renaming it over the old one while
// the record's lock is awaited: the record is then read from the new file and written there,
// not into the old one, which no one reads any more.
TEST_F(SettingsFileTest, AFileRenamedOverTheOneHeldOpenIsTheOneReadAndWritten) {
    const SettingsLayout layout{3, 2};
    const Bytes oldBytes = randomBytes(3 * 34, 5), newBytes = randomBytes(3 * 34, 6);
    const Bytes written(34, 0x5A);
    const auto userTwo = [](const Bytes& bytes) {
        return Bytes(bytes.begin() + 34, bytes.begin() + 68);
    };
    struct Case {
        const char* name;
        std::function<Bytes(const SettingsFile&)> operation;  // what it read of user 2
        bool writes;
    };
    BlockBuffer record;
    const Case cases[] = {
        {"load", [](const SettingsFile& f) { return encodeSettings(f.loadUserSettings(2)); },
         false},
        {"pass",
         [&](const SettingsFile& f) {
             SettingsPass pass(f);
             Bytes seen;
             pass.update(2, [&](std::span<std::uint8_t> bytes) {
                 seen.assign(bytes.begin(), bytes.end());
                 std::copy(written.begin(), written.end(), bytes.begin());
             });
             pass.finish();
             return seen;
         },
         true},
        {"pass read alone",
         [&](const SettingsFile& f) {
             const SettingsFile readOnly{f.files, f.path, f.layout, SettingsAccess::ReadOnly};
             SettingsPass pass(readOnly);
             Bytes seen;
             pass.update(2, [&](std::span<std::uint8_t> bytes) {
                 seen.assign(bytes.begin(), bytes.end());
             });
             return seen;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWholeFile(path, oldBytes);
        writeWholeFile(path + ".new", newBytes);
        FileTable holder;
        holder.openFile(path, FileMode::Binary, 1);
        holder.lockRange(1, layout.recordOffset(2), layout.recordLength(), LockMode::Exclusive);
        bool renamed = false;
        files.setLockWaitHook([&] {
            if (renamed) return;
            renamed = true;
            ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
            holder.unlockRange(1, layout.recordOffset(2), layout.recordLength());
        });
        const Bytes seen = c.operation(file(layout));
        files.setLockWaitHook({});
        EXPECT_TRUE(renamed) << "the lock was not awaited";
        EXPECT_EQ(seen, userTwo(newBytes));
        Bytes expected = newBytes;
        if (c.writes) std::copy(written.begin(), written.end(), expected.begin() + 34);
        EXPECT_EQ(readWholeFile(path), expected);
        // The old file, still open in the other program, is as it was.
        Bytes old(oldBytes.size());
        holder.getRecord(1, 1, old);
        EXPECT_EQ(old, oldBytes);
        EXPECT_EQ(files.freeFileNumber(), 1);
    }
}

// What a pass wrote into the file it holds goes to the disk through that file's descriptor (the
// one a writeback error is reported to) before the pass turns to a file renamed over it.
TEST_F(SettingsFileTest, APassPutsWhatItWroteOnTheDiskBeforeItTurnsToAFileRenamedOverIt) {
    const SettingsLayout layout{3, 2};
    writeWholeFile(path, randomBytes(3 * 34, 5));
    writeWholeFile(path + ".new", randomBytes(3 * 34, 6));
    std::string calls;
    files.setWriteObserver([&](const std::string&, std::int64_t offset, std::size_t) {
        calls += 'w';
        calls += std::to_string(offset);
    });
    files.setSyncObserver([&](const std::string&) { calls += " s "; });
    SettingsPass pass(file(layout));
    const auto flipFirstByte = [](std::span<std::uint8_t> bytes) { bytes[0] ^= 0xFF; };
    pass.update(1, flipFirstByte);
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
    pass.update(2, flipFirstByte);
    pass.finish();
    EXPECT_EQ(calls, "w0 s w34 s ");
}

// A pass holds each user's record only while it reads, changes and writes it: while it changes
// user 2, another program locks user 1's record at once, and user 2's is free after it.
TEST_F(SettingsFileTest, APassLetsGoOfEachRecordOnceItIsWritten) {
    const SettingsLayout layout{3, 2};
    writeWholeFile(path, randomBytes(3 * 34, 5));
    const auto lockedAtOnce = [&](std::int64_t user) {
        const testing::LockHolder other(path, layout.recordOffset(user), layout.recordLength(),
                                        testing::LockHolder::Mode::Exclusive);
        return other.holding();
    };
    SettingsPass pass(file(layout));
    const auto flipFirstByte = [](std::span<std::uint8_t> bytes) { bytes[0] ^= 0xFF; };
    pass.update(1, flipFirstByte);
    pass.update(2, [&](std::span<std::uint8_t> bytes) {
        EXPECT_FALSE(lockedAtOnce(2)) << "the record changed is not locked";
        EXPECT_TRUE(lockedAtOnce(1)) << "the record written before is still locked";
        flipFirstByte(bytes);
    });
    EXPECT_TRUE(lockedAtOnce(2));
    pass.finish();
}

}  // namespace
}  // namespace veldor
