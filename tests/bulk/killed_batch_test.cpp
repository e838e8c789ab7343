// A batch killed part-way, at each of its writes in turn: the network change and the apply run
// in a child process that the file table's write observer kills (SIGKILL: no handler runs) once
// it has made the chosen number of writes, so that every place a kill can fall between two writes
// is tried, the same way on any machine and under any load. The writes themselves are checked
// for the rule that limits what a kill inside one can leave: each begins and ends where an entry
// or a file-area word does, and crosses at most one page boundary of the file, inside its first
// entry.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "board/open_board.h"
#include "bulk/network_batch.h"
#include "bulk/settings_text.h"
#include "bulk/settings_apply.h"
#include "data/record_writes.h"
#include "testing/board_builder.h"
#include "testing/in_child.h"

namespace veldor {
namespace {

using testing::BoardDirectory;
using testing::BoardPlan;

constexpr int kUsers = 4;  // users 1 to 3 have records; user 4's lies past the end of the file
constexpr std::int64_t kConferences = 3'000;
constexpr std::int64_t kFileAreas = 3;

// Records of 30,006 bytes, so that the pages of the file begin at every even place in an entry
// (a record's length is even, as a page's is) and in the file-area words.
BoardPlan pagedBoard() {
    BoardPlan plan;
    plan.users = testing::numberedUsers(kUsers);
    for (std::int64_t c = 1; c <= kConferences; ++c) {
        plan.conferences.push_back({.name = "Echo " + std::to_string(c),
                                    .networkFlag = 1,
                                    .networkName = "NetA",
                                    .highMessage = static_cast<std::int32_t>(100'000 + c)});
    }
    plan.fileAreaCount = kFileAreas;
    for (int u = 1; u < kUsers; ++u) {
        UserSettings settings = testing::emptySettings(kConferences, kFileAreas);
        for (std::int64_t c = 1; c <= kConferences; ++c) {
            settings.entry(c) = {0, 1, -1, static_cast<std::int16_t>(c)};
        }
        settings.fileAreaWords = {static_cast<std::int16_t>(u), -1, 5};
        plan.settings.push_back(settings);
    }
    return plan;
}

struct Write {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// Runs one batch on the board; `afterWrite` is told of each write to USERS.SUP as it is made
// (and of no other file's, a journal's say).
using Batch = std::function<void(Board&)>;
void runBatch(const BoardDirectory& board, const Batch& batch,
              const std::function<void(const Write&)>& afterWrite) {
    Board opened;
    openBoard(opened, board.root() + "/VELDOR.CFG");
    const std::string settings = board.dataFile("USERS.SUP");
    opened.files.setWriteObserver(
        [&](const std::string& name, std::int64_t offset, std::size_t length) {
            if (name == settings) afterWrite({offset, static_cast<std::int64_t>(length)});
        });
    batch(opened);
}

void networkBatch(Board& board) {
    const BoardNetworks networks = scanNetworks(board, "NetA");
    BatchCounts counts;
    runNetworkBatch(board, {networks.members, {true, 5, false}, {1, kUsers}, false}, counts);
}

void applyBatch(Board& board) {
    SettingsText text(boardForText(board), std::uint64_t{1} << 30);
    text.addLine("user\tconference\tqueued\taccess\tlastRead");
    for (int u = 1; u <= kUsers; ++u) {
        for (std::int64_t c = 1; c <= kConferences; ++c) {
            text.addLine(std::to_string(u) + "\t" + std::to_string(c - 1) + "\t1\t0\t" +
                         std::to_string(u * 7 + c));
        }
    }
    text.finish();
    ASSERT_TRUE(text.faults().empty()) << text.faults()[0].message;
    BatchCounts counts;
    runSettingsApply(board, {text.changes(), kConferences}, counts);
}

// Where a write may begin and end: an entry's start, a file-area word's, a record's end.
std::int64_t unitLength(const SettingsLayout& layout, std::int64_t offsetInRecord) {
    return offsetInRecord < layout.conferenceCount * kConferenceEntryLength ? kConferenceEntryLength
                                                                            : kFileAreaEntryLength;
}
bool onUnitBoundary(const SettingsLayout& layout, std::int64_t offsetInRecord) {
    const std::int64_t entries = layout.conferenceCount * kConferenceEntryLength;
    return offsetInRecord <= entries ? offsetInRecord % kConferenceEntryLength == 0
                                     : (offsetInRecord - entries) % kFileAreaEntryLength == 0;
}

// `before` with the first `count` of the writes laid over it, their bytes as `after` holds them.
std::vector<std::uint8_t> afterWrites(std::vector<std::uint8_t> before,
                                      const std::vector<std::uint8_t>& after,
                                      const std::vector<Write>& writes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto from = static_cast<std::size_t>(writes[i].offset);
        const auto to = from + static_cast<std::size_t>(writes[i].length);
        if (before.size() < to) before.resize(to, 0);
        std::copy(after.begin() + static_cast<std::ptrdiff_t>(from),
                  after.begin() + static_cast<std::ptrdiff_t>(to),
                  before.begin() + static_cast<std::ptrdiff_t>(from));
    }
    return before;
}

// The entries and words of `killed` that are neither as in `before` nor as in `after` (zeros past
// the end of either), as "user U conference C" or "user U file area A", one a line.
std::string halfWritten(const SettingsLayout& layout, const std::vector<std::uint8_t>& before,
                        const std::vector<std::uint8_t>& after,
                        const std::vector<std::uint8_t>& killed) {
    const auto byteOf = [](const std::vector<std::uint8_t>& bytes, std::int64_t at) {
        return static_cast<std::size_t>(at) < bytes.size() ? bytes[static_cast<std::size_t>(at)]
                                                           : std::uint8_t{0};
    };
    const auto sameBytes = [&](const std::vector<std::uint8_t>& a,
                               const std::vector<std::uint8_t>& b, std::int64_t at,
                               std::int64_t length) {
        for (std::int64_t i = at; i < at + length; ++i) {
            if (byteOf(a, i) != byteOf(b, i)) return false;
        }
        return true;
    };
    std::string torn;
    for (std::int64_t u = 1; u <= kUsers; ++u) {
        std::int64_t at = layout.recordOffset(u);
        for (std::int64_t unit = 1; unit <= layout.conferenceCount + layout.fileAreaCount; ++unit) {
            const bool entry = unit <= layout.conferenceCount;
            const std::int64_t length = entry ? kConferenceEntryLength : kFileAreaEntryLength;
            if (!sameBytes(killed, before, at, length) && !sameBytes(killed, after, at, length)) {
                torn += "user " + std::to_string(u) +
                        (entry ? " conference " + std::to_string(unit - 1)
                               : " file area " + std::to_string(unit - layout.conferenceCount)) +
                        "\n";
            }
            at += length;
        }
    }
    return torn;
}

TEST(KilledBatch, AKillAfterAnyWriteLeavesEveryEntryAsItWasOrAsSetAndARunToTheEndCompletesIt) {
    const struct {
        const char* name;
        Batch batch;
    } cases[] = {{"--network NetA --on --offset 5", networkBatch}, {"--apply", applyBatch}};
    const BoardPlan plan = pagedBoard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BoardDirectory board(plan);
        const SettingsLayout& layout = board.layout();
        const std::vector<std::uint8_t> before = board.settingsBytes();

        // The whole run, its writes noted: what the batch makes of the file, and in which writes.
        std::vector<Write> writes;
        runBatch(board, c.batch, [&](const Write& write) { writes.push_back(write); });
        const std::vector<std::uint8_t> after = board.settingsBytes();
        ASSERT_EQ(after.size(), static_cast<std::size_t>(kUsers * layout.recordLength()));
        std::set<std::int64_t> usersWritten;
        for (const Write& write : writes) usersWritten.insert(write.offset / layout.recordLength());
        EXPECT_EQ(usersWritten.size(), static_cast<std::size_t>(kUsers))
            << "a user's record is not written: no kill falls in it";
        // Each write ends where a unit ends and crosses a page only inside its first unit.
        std::int64_t pagesCrossed = 0;
        for (const Write& write : writes) {
            const std::int64_t recordStart =
                write.offset / layout.recordLength() * layout.recordLength();
            const std::int64_t start = write.offset - recordStart;
            const std::int64_t end = start + write.length;
            SCOPED_TRACE("the write of " + std::to_string(write.length) + " bytes at byte " +
                         std::to_string(write.offset));
            EXPECT_TRUE(onUnitBoundary(layout, start) && onUnitBoundary(layout, end) &&
                        end <= layout.recordLength())
                << "a write that begins or ends inside an entry or word";
            const std::int64_t last = write.offset + write.length - 1;
            const std::int64_t crossed = last / kWritePage - write.offset / kWritePage;
            EXPECT_LE(crossed, 1);
            if (crossed == 1) {
                ++pagesCrossed;
                EXPECT_LT(last / kWritePage * kWritePage - write.offset,
                          unitLength(layout, start))
                    << "the page begins past the write's first entry";
            }
        }
        EXPECT_GT(pagesCrossed, 10) << "the kills below fall at few pages";

        // A kill after each write in turn; each run starts from the board as it was, and the run
        // to the end after it completes the change.
        for (std::size_t made = 1; made < writes.size(); ++made) {
            SCOPED_TRACE("killed after write " + std::to_string(made) + " of " +
                         std::to_string(writes.size()));
            testing::writeWholeFile(board.dataFile("USERS.SUP"), before);
            const int status = testing::inChild(testing::Rights::Keep, [&] {
                std::size_t count = 0;
                runBatch(board, c.batch, [&](const Write&) {
                    if (++count == made) ::kill(::getpid(), SIGKILL);
                });
                return 0;
            });
            ASSERT_EQ(status, testing::kChildDied) << "the batch was not killed";
            const std::vector<std::uint8_t> killed = board.settingsBytes();
            EXPECT_EQ(halfWritten(layout, before, after, killed), "");
            ASSERT_EQ(killed, afterWrites(before, after, writes, made))
                << "the file is not what the writes before the kill make of it";
            runBatch(board, c.batch, [](const Write&) {});
            ASSERT_EQ(board.settingsBytes(), after) << "the run after the kill";
        }
    }
}

}  // namespace
}  // namespace veldor
