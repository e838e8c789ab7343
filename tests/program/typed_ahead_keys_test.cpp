// Keys typed ahead of a slow command, through a pipe and through a terminal: a key sequence whose
// ESC ended one read is decoded whole from the bytes waiting after it, however long the command
// before it ran. Taken apart, the arrow key ESC [ C would be Esc, "[" and "C", and the C would
// start the Conference command on the keys behind it, which write USERS.SUP.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "program/program_child.h"
#include "program/program_pane.h"
#include "program/sparse_files.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMiB = 1 << 20;

// A search over this many bytes of USERS.DAT (a hole) runs far longer than the lone-ESC wait.
constexpr std::int64_t kSlowSearchBytes = 512 * kMiB;

// The keys behind the arrow: taken for the Conference command's answers (conference 0, queued,
// pointer 5) they write USERS.SUP; at the key wait they do nothing. Then Q.
const std::string kKeysBehind = "0\ry\r5\rq";

const std::string kSearch = "sNobody\r";  // a search that finds no one

BoardPlan slowSearchBoard() {
    BoardPlan board;
    board.users = sampleUsers(2);
    board.conferences = sampleConferences(2);
    board.fileAreaCount = 1;
    UserSettings first = emptySettings(2, 1);
    first.entry(2) = {1, 1, 42, 7};
    board.settings = {first};
    return board;
}

TEST(TypedAheadKeys, ThroughAPipeASequenceSplitByAReadIsDecodedWholeAfterASlowCommand) {
    // The program reads 4,096 bytes at a time from a pipe: the search, keys that do nothing at
    // the key wait, and the ESC of the right arrow as the last byte of the first read.
    std::string keys = kSearch;
    keys.append(4095 - keys.size(), '0');
    keys += "\x1b[C" + kKeysBehind;
    ASSERT_EQ(keys[4095], '\x1b');

    BoardDirectory board(slowSearchBoard());
    ASSERT_TRUE(lengthenSparse(board.dataFile("USERS.DAT"), kSlowSearchBytes));
    const auto before = fileStatesOf(board.root());
    ChildProgram child({.directory = board.root(), .keys = keys});
    ASSERT_TRUE(child.waitForEnd(60s));
    EXPECT_EQ(child.exitStatus(), 0);
    EXPECT_EQ(child.output(), "");
    EXPECT_EQ(fileStatesOf(board.root()), before) << "the keys behind the arrow wrote USERS.SUP";
}

TEST(TypedAheadKeys, InATerminalASequenceSplitByAReadIsDecodedWholeAfterASlowCommand) {
    REQUIRE_TMUX();
    // While a first search runs, a second one and more keys are pasted: the terminal holds
    // about 4 KiB of them for the next read, the rest comes once that read has taken them.
    // Around where that read ends stand ten right arrows; one of three shifts puts their ESC as
    // the read's last byte, another their ESC [.
    for (int shift = 0; shift < 3; ++shift) {
        const std::string context = "shift " + std::to_string(shift);
        std::string keys = kSearch;
        keys.append(4080 - keys.size() + static_cast<std::size_t>(shift), '0');
        for (int arrow = 0; arrow < 10; ++arrow) keys += "\x1b[C";
        keys += kKeysBehind;

        BoardDirectory board(slowSearchBoard());
        ASSERT_TRUE(lengthenSparse(board.dataFile("USERS.DAT"), kSlowSearchBytes));
        const auto before = fileStatesOf(board.root());
        ProgramPane pane(board.root());
        ASSERT_NE(pane.waitForRowStarting(" Account Number 1 "), 0) << context;
        pane.keys({"s"});
        ASSERT_NE(pane.waitForRowStarting(" User Name or [ENTER] to abort:"), 0) << context;
        const std::uint64_t base = bytesReadBy(pane.pid());
        pane.typeLines({"Nobody"});
        ASSERT_TRUE(waitUntil([&] { return bytesReadBy(pane.pid()) > base + 16 * kMiB; }))
            << context << ": the first search was not seen running";
        pane.paste(keys);
        ASSERT_TRUE(pane.waitForExit(60s)) << context << "\n" << captureText(pane.capture());
        EXPECT_EQ(pane.status(), "0\n") << context;
        EXPECT_EQ(pane.modeAfter(), pane.modeBefore()) << context;
        EXPECT_EQ(fileStatesOf(board.root()), before)
            << context << ": the keys behind the arrows wrote USERS.SUP";
    }
}

}  // namespace
}  // namespace veldor::testing
