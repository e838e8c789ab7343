// The file the built program writes is the board's own USERS.SUP and nothing else, on a board
// whose directory another user writes: no link of that user's is followed and nothing is created
// through a link; a USERS.SUP that another program renames into place while a lock is awaited
// is the one written; two files whose names differ only in letter case are refused before
// anything is written; and --apply reads no more of a text than the board has pairs.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program/case_twins.h"
#include "program/five_user_board.h"
#include "program/program_child.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"
#include "testing/hostile_files.h"
#include "testing/lock_holder.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ChildRun runIn(const BoardDirectory& board, std::vector<std::string> arguments,
               const std::string& keys = {}) {
    return runToEnd({.directory = board.root(), .arguments = std::move(arguments), .keys = keys});
}

std::string foreignLinkLine(const std::string& settings) {
    const passwd* entry = ::getpwuid(kOtherUser);
    const std::string owner = entry != nullptr ? entry->pw_name : std::to_string(kOtherUser);
    return "veldor: " + settings +
           ": a symbolic link owned by another user; not followed (veldor run as the link's "
           "owner follows it, for example: runuser -u " +
           owner + " -- veldor)\n";
}

// Run as root on a board whose directory an ordinary user writes, that user's link in place of
// USERS.SUP leads to a root-only file in a root-only directory, or to nothing there: every way
// of writing refuses it before it writes, the file behind it stays as it was, and nothing is
// created where a link points. Root's own link is followed.
TEST(ForeignLinks, NoWayOfWritingFollowsAnotherUsersLinkAndRootsOwnIsFollowed) {
    const BoardPlan plan = fiveUserBoard();
    struct Way {
        const char* name;
        std::vector<std::string> arguments;
        std::string keys;  // the screen, when the arguments are none
    };
    const Way ways[] = {
        {"--network", {"--network", "NetA", "--on"}, ""},
        {"--apply", {"--apply", "changes.txt"}, ""},
        // The screen's first load opens USERS.SUP for writing, and creates it when missing.
        {"the screen", {}, "c1\ry\r0\rq"},
    };
    for (const bool dangling : {false, true}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + (dangling ? ", a link to nothing" : ""));
            const BoardDirectory board(plan);
            writeText(board.root() + "/changes.txt", kQueueNetAGeneral);
            const std::string secrets = board.root() + "/secrets";
            ASSERT_EQ(::mkdir(secrets.c_str(), 0700), 0);
            const std::string secret = secrets + "/shadow";
            writeText(secret, "root:$6$salt$hash:19000:0:99999:7:::\n");
            ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
            const std::string target = dangling ? secrets + "/made" : secret;
            const std::string settings = board.dataFile("USERS.SUP");
            fs::remove(settings);
            const std::string noLink = makeForeignLink(target, settings);
            if (!noLink.empty()) GTEST_SKIP() << noLink;

            const ChildRun run = runIn(board, way.arguments, way.keys);
            EXPECT_EQ(run.status, 1) << run.output << run.errors;
            EXPECT_EQ(run.errors, foreignLinkLine(settings));
            if (!way.arguments.empty()) {
                EXPECT_EQ(run.output, "") << "refused at the open: no summary";
            } else {
                EXPECT_NE(run.output.find("Path/File access error in module VELDOR20"),
                          std::string::npos)
                    << run.output;
            }
            EXPECT_EQ(readText(secret), "root:$6$salt$hash:19000:0:99999:7:::\n");
            EXPECT_FALSE(fs::exists(secrets + "/made"));
            EXPECT_TRUE(fs::is_symlink(settings));
        }
    }
}

TEST(ForeignLinks, ALinkOfTheUsersOwnIsFollowedByEveryWayOfWriting) {
    const BoardPlan plan = fiveUserBoard();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string keys;
    } ways[] = {
        {"--network", {"--network", "NetA", "--on"}, ""},
        {"--apply", {"--apply", "changes.txt"}, ""},
        {"the screen's C", {}, "c1\ry\r0\rq"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const BoardDirectory board(plan);
        writeText(board.root() + "/changes.txt", kQueueNetAGeneral);
        const std::string settings = board.dataFile("USERS.SUP");
        const std::string kept = board.root() + "/kept.sup";
        fs::rename(settings, kept);
        fs::create_symlink(kept, settings);
        const ChildRun run = runIn(board, way.arguments, way.keys);
        EXPECT_EQ(run.status, 0) << run.output << run.errors;
        EXPECT_TRUE(fs::is_symlink(settings));
        EXPECT_EQ(board.settingsOf(1).entry(2).queued, 1) << "written through the link";
    }
}

// While --network or --apply waits for user 3's lock, another program saves USERS.SUP by
// writing a new file and renaming it over the old one: users 3 to 5 are read from the new file
// and written there, and the summary counts what went into it.
TEST(ReplacedFile, ARunWaitingOnALockWritesTheFileRenamedIntoPlaceMeanwhile) {
    const BoardPlan plan = fiveUserBoard();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string summary;
    } modes[] = {
        {"--network", {"--network", "NetB", "--on"}, "5 users, 5 entries changed, 0 already so\n"},
        {"--apply", {"--apply", "changes.txt"}, "5 users, 5 entries changed, 0 already so\n"},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        const BoardDirectory board(plan);
        writeText(board.root() + "/changes.txt",
                  "user\tconference\tqueued\n1\t3\t1\n2\t3\t1\n3\t3\t1\n4\t3\t1\n5\t3\t1\n");
        const std::string settings = board.dataFile("USERS.SUP");
        const std::int64_t length = board.layout().recordLength();
        // The new file: the same records, with a file-area word of its own in each of five.
        UserSettings marked = emptySettings(4, 1);
        marked.fileAreaWords[0] = 77;
        std::vector<std::uint8_t> replacement;
        for (int u = 1; u <= 5; ++u) {
            const auto record = encodeSettings(marked);
            replacement.insert(replacement.end(), record.begin(), record.end());
        }
        const std::string fresh = board.root() + "/USERS.NEW";
        writeText(fresh, std::string(replacement.begin(), replacement.end()));

        LockHolder holder(settings, 2 * length, length, LockHolder::Mode::Exclusive);
        ASSERT_TRUE(holder.holding());
        ChildProgram child({.directory = board.root(), .arguments = mode.arguments});
        // Users 1 and 2 are written into the old file before the wait for user 3.
        const auto deadline = std::chrono::steady_clock::now() + 4s;
        while (board.settingsOf(2).entry(4).queued == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(board.settingsOf(2).entry(4).queued, 1) << "user 2 was not written in time";
        ASSERT_EQ(::rename(fresh.c_str(), settings.c_str()), 0);
        holder.release();
        ASSERT_TRUE(child.waitForEnd());
        EXPECT_EQ(child.exitStatus(), 0) << child.errors();
        EXPECT_EQ(child.output(), mode.summary);
        for (std::int64_t u = 1; u <= 5; ++u) {
            const UserSettings now = board.settingsOf(u);
            EXPECT_EQ(now.fileAreaWords[0], 77) << "user " << u << " is the new file's";
            EXPECT_EQ(now.entry(4).queued, u >= 3 ? 1 : 0) << "user " << u;
        }
    }
}

// Two files whose names differ only in letter case, beside each other: the board, as its
// emulator finds names, may use the other one, and the two sides would work on different files.
// Every mode refuses them at its start, naming both, even when one is the exact name; the
// screen at start-up (and at the start of each command that writes: faults_test.cpp).
TEST(CaseTwins, TwoFilesThatDifferOnlyInCaseAreRefusedBeforeAnythingIsWritten) {
    const BoardPlan plan = fiveUserBoard();
    const char* const names[] = {"USERS.SUP", "USERS.DAT", "MCONF.DAT", "FAREA.DAT"};
    for (const char* name : names) {
        std::string twin = name;
        for (char& c : twin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        SCOPED_TRACE(name);
        const BoardDirectory board(plan);
        writeText(board.root() + "/changes.txt", kQueueNetAGeneral);
        fs::copy_file(board.dataFile(name), board.dataFile(twin));
        const auto before = treeOf(board.root());
        const std::vector<std::string> both = {name, twin};
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--network", "NetA", "--on"},
              std::vector<std::string>{"--apply", "changes.txt"},
              std::vector<std::string>{"--report"}, std::vector<std::string>{"--networks"},
              std::vector<std::string>{}}) {
            SCOPED_TRACE(arguments.empty() ? "the screen" : arguments.front());
            const ChildRun run = runIn(board, arguments, arguments.empty() ? "c1\ry\r0\rq" : "");
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(isTwinRefusal(run.errors, board.dataFile(name), both)) << run.errors;
            if (arguments.empty()) {
                EXPECT_NE(run.output.find("Path/File access error in module VELDOR20"),
                          std::string::npos)
                    << run.output;
            } else {
                EXPECT_EQ(run.output, "");
            }
            EXPECT_EQ(treeOf(board.root()), before) << treeListing(treeOf(board.root()));
        }
    }
}

// `yes` behind a header is a text that never ends: --apply stops reading it at the first line
// more than the board's 5 x 4 pairs and refuses it, at once and writing nothing.
TEST(ApplyLimit, ATextLongerThanTheBoardsPairsIsRefusedAtItsFirstLineTooMany) {
    const BoardDirectory board(fiveUserBoard());
    const auto before = treeOf(board.root());
    const ProcessResult result =
        runProcess({"sh", "-c",
                    "cd \"$1\" && yes '1\t0\t1' | (printf 'user\\tconference\\tqueued\\n'; cat) | "
                    "\"$0\" --apply - 2>&1; echo \"status $?\"",
                    VELDOR_BINARY, board.root()});
    EXPECT_EQ(result.output,
              "standard input:22: the text has more lines than the board has pairs of a user and "
              "a conference (5 x 4 = 20): it is no report of this board\n"
              "veldor: standard input: nothing written\n"
              "status 2\n");
    EXPECT_EQ(treeOf(board.root()), before);
}

}  // namespace
}  // namespace veldor::testing
