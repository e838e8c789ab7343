// The account screen beside a board that is busy with the files it shows: what another program
// changes while a key is awaited is drawn without a key, however the change is found (the file
// watch, the files' stamps before the watch is made, the look once a second where changes are
// not reported, an overflow of the watch's queue); a writer that never stops is drawn about ten
// times a second and its last change is drawn; a record kept locked past the wait is drawn as
// last read and read again once it is free; the commands that write find out that they may not
// before they ask anything.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/keys.h"
#include "testing/case_name.h"
#include "testing/in_child.h"
#include "testing/lock_holder.h"
#include "testing/program_harness.h"
#include "testing/screen_text.h"

namespace veldor {
namespace {

using namespace std::chrono_literals;
using testing::BoardPlan;
using testing::cellText;
using testing::Keys;
using testing::ProgramHarness;

constexpr std::int64_t kConferences = 30;

// Three users and 30 conferences of one network. Users 1 and 2 have a record, user 3 none.
BoardPlan busyBoard() {
    BoardPlan board;
    board.users = {{"Marta Quill", "03-14-94"}, {"Olek Brandt", "12-01-93"}, {"Ines Varga", ""}};
    for (int c = 1; c <= kConferences; ++c) {
        board.conferences.push_back({.name = "Echo " + std::to_string(c),
                                     .networkFlag = 1,
                                     .networkName = "FidoNet",
                                     .highMessage = 100000});
    }
    board.fileAreaCount = 1;
    board.settings.assign(2, testing::emptySettings(kConferences, 1));
    for (int c = 1; c <= kConferences; ++c) {
        board.settings[0].entry(c) = {1, 0, 100 + c, 0};
        board.settings[1].entry(c) = {0, 0, 200 + c, 0};
    }
    return board;
}

// The last-read pointer that table row n shows, with the blanks after it.
std::string shownPointer(const Screen& screen, int row) {
    return cellText(screen, 6 + row, 70, 6);
}

// The pointer of user 1's conference index 2 (table row 2) as the board sets it: a write of
// its own under its own lock.
void boardSetsPointer(const testing::BoardDirectory& board, std::int32_t pointer) {
    const std::int64_t at = board.layout().recordOffset(1) + kConferenceEntryLength;
    const auto bytes = encodeEntry({1, 0, pointer, 0});
    ASSERT_TRUE(testing::writeAsAnotherProgram(board.dataFile("USERS.SUP"), at,
                                               kConferenceEntryLength,
                                               {{at, {bytes.begin(), bytes.end()}}}));
}

// After a command that wrote USERS.SUP, the file watch that it paused for its writes is made
// again: a change the board makes during the next key wait is drawn without a key.
TEST(BusyBoard, AChangeDuringTheKeyWaitAfterACommandThatWroteIsDrawn) {
    struct Case {
        const char* name;
        Keys keys;
    };
    const Case cases[] = {
        {"Conference", Keys().key("c").lines({"5", "y", "7"})},
        {"Repair", Keys().key("r").lines({"y"})},
        {"Network", Keys().key("n").lines({"1", "f"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHarness harness(busyBoard());
        // The first key wait finds no key typed ahead and makes the watch.
        harness.backend.pushPause(0ms);
        harness.type(c.keys);
        harness.backend.pushWake([&] { boardSetsPointer(harness.board, 4321); });
        EXPECT_TRUE(testing::endsNormally(harness.start()));
        EXPECT_EQ(harness.backend.wakes, 1);
        EXPECT_EQ(shownPointer(harness.backend.lastFrame, 2), "4321  ");
    }
}

// Until the first key wait makes the watch, a change is found by the files' stamps: one made
// between the first redraw's reads and the making of the watch is drawn.
TEST(BusyBoard, AChangeBeforeTheWatchIsMadeIsFoundByTheFilesStamps) {
    ProgramHarness harness(busyBoard());
    harness.backend.pushAction([&] {
        // Past the file system's clock step, so that the change gives the file a new stamp.
        std::this_thread::sleep_for(30ms);
        boardSetsPointer(harness.board, 4321);
    });
    harness.backend.pushPause(1s);
    EXPECT_TRUE(testing::endsNormally(harness.start()));
    EXPECT_EQ(harness.backend.wakes, 0);
    EXPECT_EQ(shownPointer(harness.backend.lastFrame, 2), "4321  ");
}

// Where the file system reports nothing of what others write (a network mount), the files are
// looked at once a second: a change made after the watch is drawn without a key.
TEST(BusyBoard, WhereChangesAreNotReportedTheFilesAreLookedAtOnceASecond) {
    ProgramHarness harness(busyBoard());
    harness.session.filesReportChanges = false;
    harness.backend.pushPause(0ms);  // the first key wait makes the watch
    harness.backend.pushAction([&] { boardSetsPointer(harness.board, 4321); });
    harness.backend.pushPause(2500ms);
    EXPECT_TRUE(testing::endsNormally(harness.start()));
    EXPECT_EQ(harness.backend.wakes, 0);
    EXPECT_EQ(shownPointer(harness.backend.lastFrame, 2), "4321  ");
}

// A flood of events in the data directory overflows the watch's queue, and the change to
// USERS.SUP after it is lost from the queue: the overflow itself counts as a change.
TEST(BusyBoard, AnOverflowOfTheWatchsQueueCountsAsAChange) {
    long queueLength = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLength;
    if (queueLength <= 0 || queueLength > 1000000) {
        GTEST_SKIP() << "the length of an inotify queue here is " << queueLength;
    }
    ProgramHarness harness(busyBoard());
    harness.backend.pushPause(0ms);
    harness.backend.pushWake([&] {
        // Each pair is two events that tell of another file of the directory.
        const std::string flood = harness.board.dataFile("FLOOD.TMP");
        for (long i = 0; i < queueLength; ++i) {
            const int descriptor = ::open(flood.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(descriptor, 0);
            ::close(descriptor);
            ::unlink(flood.c_str());
        }
        boardSetsPointer(harness.board, 4321);
    });
    EXPECT_TRUE(testing::endsNormally(harness.start()));
    EXPECT_EQ(shownPointer(harness.backend.lastFrame, 2), "4321  ");
}

// A writer that never stops, on a shown entry, for a second: the screen is drawn about ten
// times a second, not once for each write, and the last value written is drawn once the writer
// stops. Whether the writer locks the entry or not (a DOS program under an emulator does not):
// the waits for its locks must not be what spaces the redraws.
TEST(BusyBoard, AWriterThatNeverStopsIsDrawnAboutTenTimesASecondAndItsLastChangeIsDrawn) {
    for (const bool locks : {true, false}) {
        SCOPED_TRACE(locks ? "a writer that locks" : "a writer that takes no locks");
        ProgramHarness harness(busyBoard());
        const std::string settings = harness.board.dataFile("USERS.SUP");
        const std::int64_t at = harness.board.layout().recordOffset(1) + kConferenceEntryLength;
        pid_t writer = -1;
        harness.backend.pushPause(0ms);
        harness.backend.pushAction([&] {
            writer = ::fork();
            if (writer != 0) return;
            // For a second, one write after another, each of a new pointer.
            const int descriptor = ::open(settings.c_str(), O_RDWR | O_CLOEXEC);
            const auto until = std::chrono::steady_clock::now() + 1s;
            struct flock lock {};
            lock.l_whence = SEEK_SET;
            lock.l_start = at;
            lock.l_len = kConferenceEntryLength;
            for (std::int32_t pointer = 1; std::chrono::steady_clock::now() < until; ++pointer) {
                const auto bytes = encodeEntry({1, 0, pointer, 0});
                lock.l_type = F_WRLCK;
                if ((locks && ::fcntl(descriptor, F_SETLKW, &lock) != 0) ||
                    ::pwrite(descriptor, bytes.data(), bytes.size(), at) !=
                        static_cast<ssize_t>(bytes.size())) {
                    ::_exit(1);
                }
                lock.l_type = F_UNLCK;
                if (locks) ::fcntl(descriptor, F_SETLK, &lock);
            }
            ::_exit(0);
        });
        harness.backend.pushPause(1500ms);
        int writerStatus = -1;
        harness.backend.pushAction([&] { ::waitpid(writer, &writerStatus, 0); });
        harness.backend.pushPause(1s);  // the writer has stopped: its last change is drawn
        EXPECT_TRUE(testing::endsNormally(harness.start()));
        ASSERT_TRUE(WIFEXITED(writerStatus) && WEXITSTATUS(writerStatus) == 0);

        const std::int32_t last = harness.board.entryOf(1, 2).lastRead;
        ASSERT_GT(last, 100) << "the writer wrote too little to tell";
        std::string lastText = std::to_string(last);
        lastText.resize(6, ' ');
        EXPECT_EQ(shownPointer(harness.backend.lastFrame, 2), lastText);
        // The changes come within the writer's second: at most one redraw in each tenth of it
        // and one at its end, beside the first screen and the last change. A slow machine draws
        // fewer, never more.
        EXPECT_LE(harness.backend.changedFrames, 1000 / 100 + 4) << "with " << last << " writes";
    }
}

// The shown record is kept locked past the five-second wait: the redraw draws it as last read
// and the run goes on; once the lock is let go, the record is read again within a second,
// without a key.
TEST(BusyBoard, AShownRecordKeptLockedPastTheWaitIsDrawnAsLastReadAndReadAgainOnceFree) {
    ProgramHarness harness(busyBoard());
    ASSERT_TRUE(testing::endsNormally(harness.start()));
    ASSERT_EQ(shownPointer(harness.backend.lastFrame, 2), "102   ");

    const SettingsLayout& layout = harness.board.layout();
    const std::string settings = harness.board.dataFile("USERS.SUP");
    testing::LockHolder holder(settings, layout.recordOffset(1), layout.recordLength(),
                               testing::LockHolder::Mode::Exclusive);
    ASSERT_TRUE(holder.holding());
    // Written past the lock, as a program that does not lock would.
    {
        const auto bytes = encodeEntry({1, 0, 4321, 0});
        const int descriptor = ::open(settings.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(),
                           layout.recordOffset(1) + kConferenceEntryLength),
                  static_cast<ssize_t>(bytes.size()));
        ::close(descriptor);
    }
    Screen whileLocked;
    harness.backend.pushAction([&] {
        whileLocked = harness.console.screen();
        holder.release();
    });
    harness.backend.pushPause(2500ms);
    EXPECT_TRUE(testing::endsNormally(harness.resume(ReEntry::Redraw)));
    EXPECT_EQ(shownPointer(whileLocked, 2), "102   ") << "drawn as last read";
    EXPECT_EQ(cellText(whileLocked, 1, 1, 15), " Halvetor v2.0 ");
    EXPECT_EQ(shownPointer(harness.backend.lastFrame, 2), "4321  ") << "read again once free";
}

// The shown record stays locked: the redraw that first finds it so waits the five seconds, and
// after that the keys are not held up by it. Right and Left, each a redraw, are handled within
// a second and a half of the moment the program asked for them, the record still locked.
TEST(BusyBoard, KeysAfterARedrawThatWaitedOutALockAreNotHeldUpByItAgain) {
    ProgramHarness harness(busyBoard());
    ASSERT_TRUE(testing::endsNormally(harness.start()));
    const SettingsLayout& layout = harness.board.layout();
    testing::LockHolder holder(harness.board.dataFile("USERS.SUP"), layout.recordOffset(1),
                               layout.recordLength(), testing::LockHolder::Mode::Exclusive);
    ASSERT_TRUE(holder.holding());
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> asked;
    const auto noteTime = [&] { asked.push_back(Clock::now()); };
    harness.backend.pushAction(noteTime);
    harness.type(Keys().right());
    harness.backend.pushAction(noteTime);
    harness.type(Keys().left());
    harness.backend.pushAction(noteTime);
    EXPECT_TRUE(testing::endsNormally(harness.resume(ReEntry::Redraw)));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_GE(asked[0] - holder.heldSince(), 4500ms) << "the first redraw did not wait";
    for (std::size_t i = 1; i < asked.size(); ++i) {
        EXPECT_LT(asked[i] - asked[i - 1], 1500ms) << "key " << i << " waited for the lock";
    }
    EXPECT_EQ(shownPointer(harness.backend.lastFrame, 2), "102   ");
}

// Moving onto a user whose record another program keeps locked past the wait (the next user, G,
// S): the screen stays, showing the record as the file holds it, read without the lock, and
// says it is in use; the run goes on. Once the lock is let go, the next key shows the record as
// the file holds it then, and the notice is gone.
struct LockedMove {
    const char* name;
    Keys keys;
};

class MovingOntoALockedUser : public ::testing::TestWithParam<LockedMove> {};

TEST_P(MovingOntoALockedUser, ShowsItReadWithoutTheLockThenReadsItAgainOnceFree) {
    ProgramHarness harness(busyBoard());
    ASSERT_TRUE(testing::endsNormally(harness.start()));
    const SettingsLayout& layout = harness.board.layout();
    const std::string settings = harness.board.dataFile("USERS.SUP");
    const std::int64_t pointerAt = layout.recordOffset(2) + kConferenceEntryLength;
    const auto setPointer = [&](std::int32_t pointer) {
        const auto bytes = encodeEntry({1, 0, pointer, 0});
        const int descriptor = ::open(settings.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), pointerAt),
                  static_cast<ssize_t>(bytes.size()));
        ::close(descriptor);
    };
    auto holder = std::make_unique<testing::LockHolder>(settings, layout.recordOffset(2),
                                                        layout.recordLength(),
                                                        testing::LockHolder::Mode::Exclusive);
    ASSERT_TRUE(holder->holding());
    setPointer(4321);  // past the lock, as a program that takes none writes
    const std::string notice =
        " This user's record is in use by another program: it will be read again";
    harness.type(GetParam().keys);
    Screen whileLocked;
    harness.backend.pushAction([&] {
        whileLocked = harness.console.screen();
        holder.reset();
        setPointer(8765);
    });
    harness.type(Keys().right().left());
    EXPECT_TRUE(testing::endsNormally(harness.resume(ReEntry::Redraw)));
    EXPECT_EQ(cellText(whileLocked, 3, 1, 28), " Account Number 2 of 3 : Ole");
    EXPECT_EQ(whileLocked.rowText(2).substr(0, notice.size()), notice);
    EXPECT_EQ(shownPointer(whileLocked, 2), "4321  ") << "read without the lock";
    EXPECT_EQ(cellText(whileLocked, 1, 1, 15), " Halvetor v2.0 ");
    const Screen& after = harness.backend.lastFrame;
    EXPECT_EQ(cellText(after, 3, 1, 28), " Account Number 2 of 3 : Ole");
    EXPECT_EQ(shownPointer(after, 2), "8765  ") << "read again at the next key";
    EXPECT_EQ(after.rowText(2).find_first_not_of(' '), std::string::npos) << after.rowText(2);
}

INSTANTIATE_TEST_SUITE_P(
    BusyBoard, MovingOntoALockedUser,
    ::testing::Values(LockedMove{"next user", Keys().down()},
                      LockedMove{"G", Keys().key("g").line("2")},
                      LockedMove{"S", Keys().key("s").line("olek brandt")}),
    testing::NamedBy<&LockedMove::name>());

// A completed Conference command whose answers are what the record holds still writes the
// record: a user who had none gets one, of zeros.
TEST(BusyBoard, ACompletedConferenceThatChangesNothingStillWritesTheRecord) {
    ProgramHarness harness(busyBoard());
    const std::int64_t length = harness.board.layout().recordLength();
    ASSERT_EQ(static_cast<std::int64_t>(harness.settingsBytes().size()), 2 * length);
    const auto before = harness.settingsBytes();
    EXPECT_TRUE(testing::endsNormally(
        harness.start(Keys().key("g").line("3").key("c").lines({"0", "n", ""}))));
    const auto after = harness.settingsBytes();
    ASSERT_EQ(static_cast<std::int64_t>(after.size()), 3 * length);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_TRUE(std::all_of(after.begin() + 2 * length, after.end(),
                            [](std::uint8_t byte) { return byte == 0; }));
}

// What the program shows run in a child as an ordinary user on a board whose USERS.SUP it may
// read and not write: a command's key, then one more key. kRefusedAndBack when the command says
// why in place of its first question (no question on the screen), waits for that key, and goes
// back to the account screen, which says it is shown read-only; else which of these went wrong.
constexpr int kRefusedAndBack = 0;
constexpr int kNoRefusal = 201;
constexpr int kAskedFirst = 202;
constexpr int kNotBackOnTheScreen = 203;
constexpr int kEndedOtherwise = 204;

int refusalOnAReadOnlySettingsFile(const testing::BoardDirectory& board, Key command) {
    return testing::inChild(testing::Rights::Drop, [&] {
        testing::ProgramRun run(board.root());
        Screen atTheKeyWait;
        run.backend.pushKey(command);
        run.backend.pushAction([&] { atTheKeyWait = run.screen(); });
        run.backend.pushKey(key::ordinary('x'));
        if (run.start().kind != ProgramEnd::Kind::Normal) return kEndedOtherwise;
        const std::string refusal = " USERS.SUP may not be written (Permission denied).";
        if (atTheKeyWait.rowText(24).rfind(refusal, 0) != 0) return kNoRefusal;
        for (int row = 1; row <= kScreenRows; ++row) {
            if (atTheKeyWait.rowText(row).find('?') != std::string::npos) return kAskedFirst;
        }
        const Screen& back = run.screen();
        if (back.rowText(1).rfind(" Halvetor v2.0 ", 0) != 0 ||
            back.rowText(24).rfind(" USERS.SUP may not be written (Permission denied): the board "
                                   "is shown read-only",
                                   0) != 0) {
            return kNotBackOnTheScreen;
        }
        return kRefusedAndBack;
    });
}

// C, R and N on a USERS.SUP that may only be read say so at their key, in place of their first
// question, and go back to the screen; nothing is written, and the run goes on.
TEST(BusyBoard, CommandsThatWriteReportAnUnwritableSettingsFileBeforeTheirFirstQuestion) {
    for (const char command : {'c', 'r', 'n'}) {
        SCOPED_TRACE(command);
        testing::BoardDirectory board(busyBoard());
        for (const std::string& path : {board.root(), board.dataPath()})
            ::chmod(path.c_str(), 0755);
        for (const char* name : {"USERS.DAT", "MCONF.DAT", "FAREA.DAT"}) {
            ::chmod(board.dataFile(name).c_str(), 0644);
        }
        ::chmod((board.root() + "/VELDOR.CFG").c_str(), 0644);
        ::chmod(board.dataFile("USERS.SUP").c_str(), 0444);
        const auto before = board.settingsBytes();
        const int result = refusalOnAReadOnlySettingsFile(board, key::ordinary(command));
        if (result == testing::kCannotDropRights) {
            GTEST_SKIP() << "cannot run a child as uid 65534 here, so permissions cannot deny";
        }
        EXPECT_EQ(result, kRefusedAndBack);
        EXPECT_EQ(board.settingsBytes(), before);
    }
}

}  // namespace
}  // namespace veldor
