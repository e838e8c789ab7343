// The settings report in-process on real boards: the exact text of a small board whose names
// hold every kind of byte a hostile or an old board may hold, and the pieces it is written in.

#include "bulk/report_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/startup.h"
#include "testing/board_builder.h"
#include "testing/program_harness.h"
#include "text/cp437.h"

namespace veldor {
namespace {

using testing::BoardDirectory;
using testing::BoardPlan;

std::vector<std::string> reportPieces(const BoardDirectory& board, UserSpan users) {
    Board opened;
    openBoard(opened, board.root() + "/VELDOR.CFG");
    std::vector<std::string> pieces;
    runSettingsReport(opened, users, [&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    });
    return pieces;
}

std::string reportOf(const BoardDirectory& board, UserSpan users) {
    std::string text;
    for (const std::string& piece : reportPieces(board, users)) text += piece;
    return text;
}

// Names with a tab, line ends, an escape sequence, DEL, box drawing and accented letters of code
// page 437, a name filling its field with no zero, a network name with an older name's leftovers
// behind its zero, and a local conference that still names a network.
BoardPlan hostileBoard() {
    BoardPlan board;
    board.users = {{"Ann\tSmith\x1b[2J", "01-02-93"},
                   {std::string("\xC9\xCD\xBB\r\nB") + std::string(25, 'z'), ""}};
    board.conferences = {
        {.name = "Main\x7F", .networkName = "Junk", .highMessage = 100},
        {.name = "",
         .networkFlag = 1,
         .isPrivate = 1,
         .networkName = std::string("Net\0Old", 7),
         .highMessage = 0},
        {.name = "Caf\x82 \x01",
         .networkFlag = -1,
         .isPrivate = 2,
         .networkName = "\x8E\x99",
         .highMessage = 2000000000},
    };
    board.fileAreaCount = 1;
    // User 2 has no record: it lies past the end of USERS.SUP and reads as zeros.
    board.settings = {testing::settingsWith(
        3, 1, {{1, {1, 0, 90, 0}}, {2, {7, -1, -5, 3}}, {3, {0, 1, 2147483647, -1}}}, {-1})};
    return board;
}

TEST(SettingsReport, WritesEveryNameThroughTheScreensGlyphsAndEveryNumberAsTheFileHoldsIt) {
    const BoardDirectory board(hostileBoard());
    const std::string user1 = "1\tAnn\u25CBSmith\u2190[2J\t";
    const std::string user2 = "2\t\u2554\u2550\u2557\u266A\u25D9B" + std::string(25, 'z') + "\t";
    const std::string expected =
        "user\tuserName\tconference\tconferenceName\tnetwork\tprivate\tqueued\taccess\tlastRead"
        "\thighMessage\tauxWord\n" +
        user1 + "0\tMain\u2302\tLocal\t0\t1\t0\t90\t100\t0\n" +  //
        user1 + "1\t\tNet\t1\t7\t-1\t-5\t0\t3\n" +               //
        user1 + "2\tCaf\u00E9 \u263A\t\u00C4\u00D6\t2\t0\t1\t2147483647\t2000000000\t-1\n" + user2 +
        "0\tMain\u2302\tLocal\t0\t0\t0\t0\t100\t0\n" +  //
        user2 + "1\t\tNet\t1\t0\t0\t0\t0\t0\n" +        //
        user2 + "2\tCaf\u00E9 \u263A\t\u00C4\u00D6\t2\t0\t0\t0\t2000000000\t0\n";
    EXPECT_EQ(reportOf(board, {1, 2}), expected);

    // One user: the header and that user's lines alone.
    const std::string second = reportOf(board, {2, 2});
    EXPECT_EQ(second,
              std::string(reportHeader()) + expected.substr(expected.find("\n" + user2) + 1));
}

TEST(SettingsReport, OfOneNetworkListsItsConferencesAloneByTheirExactNetworkText) {
    const BoardDirectory board(hostileBoard());
    Board opened;
    openBoard(opened, board.root() + "/VELDOR.CFG");
    const auto networkReport = [&](const std::string& network) {
        const SettingsReport report(opened, network);
        std::string text;
        runSettingsReport(opened, report, {1, 2}, [&](std::string_view piece) {
            text += piece;
            return true;
        });
        return std::pair{report.conferenceCount(), text};
    };
    // The network texts as --network takes them: "Local", and the bytes of the name.
    const std::string all = reportOf(board, {1, 2});
    for (const std::string network : {"Local", "Net", "\x8E\x99"}) {
        SCOPED_TRACE(network);
        const auto [count, text] = networkReport(network);
        EXPECT_EQ(count, 1u);
        // The lines of the whole report whose network field is this one's, in their order.
        std::string expected(reportHeader());
        std::string shown;
        cp437::appendGlyphsUtf8(shown, network);
        for (std::size_t at = all.find('\n') + 1; at < all.size();) {
            const std::size_t end = all.find('\n', at) + 1;
            const std::string line = all.substr(at, end - at);
            if (line.find("\t" + shown + "\t") != std::string::npos) expected += line;
            at = end;
        }
        EXPECT_EQ(text, expected);
    }
    EXPECT_EQ(networkReport("Junk").first, 0u) << "a local conference's leftover name is none";
    EXPECT_EQ(networkReport("net").first, 0u) << "letter case counts";
}

TEST(SettingsReport, NoUserGivesTheHeaderAlone) {
    const BoardDirectory board(hostileBoard());
    EXPECT_EQ(reportOf(board, {1, 0}), reportHeader());
}

TEST(SettingsReport, StreamsInPiecesOfAboutSixtyFourKilobytes) {
    BoardPlan plan;
    plan.users = testing::numberedUsers(300);
    for (int c = 0; c < 40; ++c) {
        plan.conferences.push_back({.name = "Conference " + std::to_string(c),
                                    .networkFlag = 1,
                                    .networkName = "AmberNet",
                                    .highMessage = 1000 + c});
    }
    const BoardDirectory board(plan);
    const std::vector<std::string> pieces = reportPieces(board, {1, 300});

    std::size_t total = 0, largest = 0;
    for (const std::string& piece : pieces) {
        total += piece.size();
        largest = std::max(largest, piece.size());
    }
    // One user's lines are about 2 KB: no piece holds much more than 64 KiB.
    EXPECT_GT(total, 400'000u);
    EXPECT_GT(pieces.size(), 5u);
    EXPECT_LT(largest, 64u * 1024 + 4096);
    std::size_t lines = 0;
    for (const std::string& piece : pieces) lines += std::count(piece.begin(), piece.end(), '\n');
    EXPECT_EQ(lines, 1u + 300u * 40u);
}

}  // namespace
}  // namespace veldor
