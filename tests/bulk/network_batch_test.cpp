// The command line's network change over a span of users, in-process on real boards: byte for
// byte what the screen's Network command makes of each user of a twin board, the counts of its
// summary, and the users it touches at the edges of a range.

#include "bulk/network_batch.h"
#include "bulk/network_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/keys.h"
#include "core/startup.h"
#include "testing/board_builder.h"
#include "testing/case_name.h"
#include "testing/lock_holder.h"
#include "testing/program_harness.h"

namespace veldor {
namespace {

using testing::BoardDirectory;
using testing::BoardPlan;
using testing::ConferencePlan;

constexpr std::int64_t kFileAreas = 3;
constexpr std::int64_t kUsers = 5;

ConferencePlan conference(std::string name, std::int16_t flag, std::string network,
                          std::int32_t high, std::int16_t isPrivate = 0) {
    return {.name = std::move(name),
            .networkFlag = flag,
            .isPrivate = isPrivate,
            .networkName = std::move(network),
            .highMessage = high};
}

// The screen lists 1 Local, 2 NetA, 3 NetB ("neta" folds into NetA there). Conference 8 is local
// although it names a network; conference 6 is private with a flag of 2, which never gets
// access. Users 1 to 3 have records of odd values, users 4 and 5 none: their records lie past
// the end of USERS.SUP.
BoardPlan twinBoard() {
    BoardPlan board;
    board.users = testing::numberedUsers(kUsers);
    board.conferences = {
        conference("Main Board", 0, "", 100),
        conference("NetA General", 1, "NetA", 2000000000),
        conference("NetB Chat", 1, "NetB", 300, 1),
        conference("Local Files", 0, "", 4, 1),
        conference("NetA Sysops", 1, "NetA", 50, 1),
        conference("NetA Private Two", 1, "NetA", 70, 2),
        conference("Lower Case Net", 1, "neta", 60),
        conference("Local With A Name", 0, "NetA", 80),
    };
    board.fileAreaCount = kFileAreas;
    const auto count = static_cast<std::int64_t>(board.conferences.size());
    for (std::int64_t u = 1; u <= 3; ++u) {
        std::vector<std::pair<std::int64_t, ConferenceEntry>> entries;
        for (std::int64_t c = 1; c <= count; ++c) {
            const auto odd = static_cast<std::int16_t>(u * 10 + c);
            entries.push_back({c,
                               {odd, static_cast<std::int16_t>(-odd),
                                static_cast<std::int32_t>(-u * 1000 - c), odd}});
        }
        board.settings.push_back(
            testing::settingsWith(count, kFileAreas, entries, {-32768, 32767, 7}));
    }
    // User 2 already has NetA as turning it on with offset 10 and no grant makes it.
    board.settings[1].entry(2) = {1, 0, 1999999990, 5};
    return board;
}

struct BatchResult {
    BoardNetworks networks;
    BatchCounts counts;
};

BatchResult runBatch(const BoardDirectory& board, const std::string& network,
                     const NetworkChange& change, UserSpan users, bool dryRun = false) {
    Board opened;
    openBoard(opened, board.root() + "/VELDOR.CFG");
    BatchResult result;
    result.networks = scanNetworks(opened, network);
    runNetworkBatch(opened, {result.networks.members, change, users, dryRun}, result.counts);
    return result;
}

struct TwinCase {
    const char* text;
    std::string network;    // for the batch
    std::string listEntry;  // the number the screen's list gives it
    NetworkChange change;
    std::vector<std::string> answers;  // the screen's on/off, offset and grant answers
};

std::ostream& operator<<(std::ostream& out, const TwinCase& c) {
    return out << c.text;
}

class BatchAndScreen : public ::testing::TestWithParam<TwinCase> {};

TEST_P(BatchAndScreen, ChangeEveryUserByteForByteAsTheNetworkCommandDoes) {
    const TwinCase& c = GetParam();
    const BoardPlan plan = twinBoard();

    // The screen: for each user in turn, N and the dialog, then the down arrow to the next.
    testing::ProgramHarness screen(plan);
    testing::Keys keys;
    for (std::int64_t u = 1; u <= kUsers; ++u) {
        keys.key("n").line(c.listEntry).lines(c.answers);
        if (u < kUsers) keys.down();
    }
    screen.start(keys);
    ASSERT_EQ(screen.backend.waitingKeys(), 0u);

    BoardDirectory twin(plan);
    const BatchResult batch = runBatch(twin, c.network, c.change, {1, kUsers});

    // The screen writes every record it changes; the batch leaves out a record that stays as it
    // was (a user past the end of the file whose network was already off), which reads the same.
    const auto screenBytes = screen.board.settingsBytes();
    ASSERT_EQ(screenBytes.size(), static_cast<std::size_t>(kUsers * twin.layout().recordLength()));
    for (std::int64_t u = 1; u <= kUsers; ++u) {
        EXPECT_EQ(twin.settingsOf(u), screen.board.settingsOf(u)) << "user " << u;
    }
    EXPECT_EQ(batch.counts.users, kUsers);
    EXPECT_EQ(batch.counts.changed + batch.counts.alreadySo,
              kUsers * static_cast<std::int64_t>(batch.networks.members.size()));
}

INSTANTIATE_TEST_SUITE_P(
    NetworkBatch, BatchAndScreen,
    ::testing::Values(
        TwinCase{
            "NetA on, offset 10, access granted", "NetA", "2", {true, 10, true}, {"n", "10", "y"}},
        TwinCase{
            "NetA on, offset 2.5, no access", "NetA", "2", {true, 2.5, false}, {"N", "2.5", "n"}},
        TwinCase{"NetB on, offset -5 above the highest",
                 "NetB",
                 "3",
                 {true, -5, true},
                 {"n", "-5", "yes"}},
        TwinCase{"Local on, offset past every highest",
                 "Local",
                 "1",
                 {true, 1000, true},
                 {"n", "1000", "Y"}},
        TwinCase{"NetA off", "NetA", "2", {false, 0, false}, {"f"}},
        TwinCase{"Local off", "Local", "1", {false, 0, false}, {"F"}}),
    testing::NamedBy<&TwinCase::text>());

TEST(NetworkBatch, FindsEveryNetworkTextExactlyLocalAndLetterCaseIncluded) {
    const BoardDirectory board(twinBoard());
    struct Case {
        std::string network;
        std::vector<std::int64_t> members;
    };
    const Case cases[] = {
        {"NetA", {2, 5, 6}},
        {"neta", {7}},  // the screen cannot reach it: its list folds it into
                        // NetA
        {"Local", {1, 4, 8}},
        {"NETA", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.network);
        const BatchResult result = runBatch(board, c.network, {}, {1, 0});
        std::vector<std::int64_t> members;
        for (const NetworkConference& member : result.networks.members) {
            members.push_back(member.index);
        }
        EXPECT_EQ(members, c.members);
        EXPECT_EQ(result.networks.names,
                  (std::vector<std::string>{"Local", "NetA", "NetB", "neta"}));
        EXPECT_EQ(result.networks.conferenceCounts, (std::vector<std::int64_t>{3, 3, 1, 1}));
    }
}

TEST(NetworkListing, PutsLocalFirstThenEachNetworkInTheOrderOfItsFirstConference) {
    struct Case {
        std::string text;
        std::vector<ConferencePlan> conferences;
        std::string listing;
    };
    const Case cases[] = {
        {"the twin board", twinBoard().conferences, "Local\t3\nNetA\t3\nNetB\t1\nneta\t1\n"},
        // Local comes first although its first conference is the last; a name that spells
        // "Local" is the same network for --network; an empty name is a line of its own.
        {"local last",
         {conference("A", 1, "Zeta", 1), conference("B", 1, "", 1), conference("C", 1, "Local", 1),
          conference("D", 1, "Zeta", 1), conference("E", 0, "Ignored", 1)},
         "Local\t2\nZeta\t2\n\t1\n"},
        // Without a local conference there is no Local line; a name's bytes come out as the
        // glyphs --network reads back, a tab in a name included.
        {"no local", {conference("A", 1, "\x8E\tX", 1)}, "\u00C4\u25CBX\t1\n"},
        {"no conferences", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BoardPlan plan;
        plan.users = testing::numberedUsers(1);
        plan.conferences = c.conferences;
        plan.fileAreaCount = 1;
        const BoardDirectory board(plan);
        Board opened;
        openBoard(opened, board.root() + "/VELDOR.CFG");
        EXPECT_EQ(networkListing(scanNetworks(opened, "")), c.listing);
    }
}

TEST(NetworkBatch, CountsWhatChangedAndWhatAlreadyWasSoAndADryRunWritesNothing) {
    const BoardDirectory board(twinBoard());
    const auto before = board.settingsBytes();
    const NetworkChange on{true, 10, false};

    // NetA has three conferences; user 2's first one already is as the change makes it.
    const BatchResult dry = runBatch(board, "NetA", on, {1, kUsers}, true);
    EXPECT_EQ(dry.counts.users, kUsers);
    EXPECT_EQ(dry.counts.changed, 3 * kUsers - 1);
    EXPECT_EQ(dry.counts.alreadySo, 1);
    EXPECT_EQ(board.settingsBytes(), before);
    EXPECT_EQ(batchSummary(dry.counts, kUsers, true),
              "5 users, 14 entries would change, 1 already so");

    const BatchResult real = runBatch(board, "NetA", on, {1, kUsers});
    EXPECT_EQ(real.counts.changed, dry.counts.changed);
    EXPECT_EQ(batchSummary(real.counts, kUsers, false),
              "5 users, 14 entries changed, 1 already so");

    // Once more: everything already is so.
    const BatchResult again = runBatch(board, "NetA", on, {1, kUsers});
    EXPECT_EQ(again.counts.changed, 0);
    EXPECT_EQ(again.counts.alreadySo, 3 * kUsers);
}

TEST(NetworkBatch, SummarySaysHowFarARunThatStoppedGot) {
    EXPECT_EQ(batchSummary({2, 6, 0}, 5, false), "2 of 5 users, 6 entries changed, 0 already so");
    EXPECT_EQ(batchSummary({1, 1, 0}, 1, true), "1 user, 1 entry would change, 0 already so");
    EXPECT_EQ(batchSummary({0, 0, 0}, 0, false), "0 users, 0 entries changed, 0 already so");
}

TEST(NetworkBatch, ChangesExactlyTheUsersOfTheSpanAndStopsWhenAsked) {
    struct Case {
        const char* text;
        UserSpan users;
        int stopAfter;  // users done before the stop is asked for; -1: never
        std::vector<std::int64_t> changed;
    };
    const Case cases[] = {
        {"the first user alone", {1, 1}, -1, {1}},
        {"the last user alone, past the end of the file", {5, 5}, -1, {5}},
        {"a span in the middle", {2, 4}, -1, {2, 3, 4}},
        {"every user", {1, kUsers}, -1, {1, 2, 3, 4, 5}},
        {"an empty span", {1, 0}, -1, {}},
        {"stopped after two users", {1, kUsers}, 2, {1, 2}},
        {"stopped before the first", {1, kUsers}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const BoardDirectory board(twinBoard());
        const SettingsLayout& layout = board.layout();
        std::vector<UserSettings> before;
        for (std::int64_t u = 1; u <= kUsers; ++u) before.push_back(board.settingsOf(u));

        Board opened;
        openBoard(opened, board.root() + "/VELDOR.CFG");
        const BoardNetworks networks = scanNetworks(opened, "NetB");
        BatchCounts counts;
        struct StopAfter final : BatchObserver {
            explicit StopAfter(int after) : after(after) {}
            bool stopRequested() override { return after >= 0 && seen >= after; }
            void userDone(const BatchCounts& done) override { seen = static_cast<int>(done.users); }
            int after = 0;
            int seen = 0;
        };
        runNetworkBatch(opened, {networks.members, {true, 0, true}, c.users, false}, counts,
                        StopAfter(c.stopAfter));
        EXPECT_EQ(counts.users, static_cast<std::int64_t>(c.changed.size()));

        std::vector<std::int64_t> changed;
        for (std::int64_t u = 1; u <= kUsers; ++u) {
            const UserSettings now = board.settingsOf(u);
            if (now == before[u - 1]) continue;
            changed.push_back(u);
            // Only NetB's conference moved; the rest of the record is as it was.
            UserSettings expected = before[u - 1];
            expected.entry(3) = {1, 1, 300, before[u - 1].entry(3).auxWord};
            EXPECT_EQ(now, expected) << "user " << u;
        }
        EXPECT_EQ(changed, c.changed);
        // A user past the end gets a whole record; nobody after the last one touched does.
        const std::int64_t last =
            c.changed.empty() ? 3 : std::max<std::int64_t>(3, c.changed.back());
        EXPECT_EQ(board.settingsBytes().size(),
                  static_cast<std::size_t>(last * layout.recordLength()));
    }
}

// What a long batch writes reaches the disk as it goes: once a second has passed since the
// last fdatasync, the next record written is followed by one, and the batch ends with one after
// its last write. Here the board keeps user 3's record locked for 1.2 s, so that the batch's
// second falls there. The order is seen through the file table's observers: NetA's entries are
// two runs (conference 2, conferences 5 and 6), a write each; user 2 has conference 2 already;
// users 4 and 5, past the end, get their whole records in one write each.
TEST(NetworkBatch, ALongBatchPutsItsWritesOnTheDiskOnceASecondAndAtTheEnd) {
    const BoardDirectory board(twinBoard());
    Board opened;
    openBoard(opened, board.root() + "/VELDOR.CFG");
    std::string calls;
    opened.files.setWriteObserver(
        [&](const std::string&, std::int64_t, std::size_t) { calls += 'w'; });
    opened.files.setSyncObserver([&](const std::string&) { calls += 's'; });
    const BoardNetworks networks = scanNetworks(opened, "NetA");
    const auto& layout = board.layout();
    testing::LockHolder holder(board.dataFile("USERS.SUP"), layout.recordOffset(3),
                               layout.recordLength(), testing::LockHolder::Mode::Exclusive,
                               testing::LockHolder::Kind::Posix, std::chrono::milliseconds(1200));
    ASSERT_TRUE(holder.holding());
    BatchCounts counts;
    runNetworkBatch(opened, {networks.members, {true, 10, false}, {1, kUsers}, false}, counts);
    EXPECT_EQ(counts.users, kUsers);
    EXPECT_EQ(calls, "wwwwwswws");
}

}  // namespace
}  // namespace veldor
