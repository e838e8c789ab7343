// Run as root on a board whose directories belong to the board's user (uid 65534), the built
// program reads and writes the board's files and nothing else, whichever way it runs: a link of
// that user's at any of its files, or at the data directory on the way to them, is refused; a
// device node in a file's place is refused without being opened; a second name of another
// board's file (a hard link) is refused; root's own links are followed.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "program/five_user_board.h"
#include "program/program_child.h"
#include "testing/board_builder.h"
#include "testing/hostile_files.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;

std::string userName(uid_t user) {
    const passwd* entry = ::getpwuid(user);
    return entry != nullptr ? entry->pw_name : std::to_string(user);
}

struct Mode {
    const char* name;
    std::vector<std::string> arguments;
    std::string keys{};  // the screen, when the arguments are none
};
const Mode kModes[] = {
    {"--report", {"--report"}, ""},
    {"--dry-run", {"--network", "NetA", "--on", "--dry-run"}, ""},
    {"--networks", {"--networks"}, ""},
    {"--apply", {"--apply", "changes.txt"}, ""},
    {"--network", {"--network", "NetA", "--on"}, ""},
    {"the screen", {}, "c1\ry\r0\rq"},
};

// Where the hostile thing stands, relative to the board's root (the current directory of the
// run), and which modes open it.
struct Place {
    const char* path;
    bool directory = false;  // the data directory, on the way to the four files
};
const Place kPlaces[] = {
    {"VELDOR.CFG"},      {"board/USERS.DAT"}, {"board/MCONF.DAT"}, {"board/FAREA.DAT"},
    {"board/USERS.SUP"}, {"changes.txt"},     {"board", true},
};

bool opens(const Place& place, const Mode& mode) {
    const std::string path = place.path;
    if (path == "changes.txt") return mode.arguments.size() > 1 && mode.arguments[0] == "--apply";
    if (path == "board/USERS.SUP") return mode.arguments != std::vector<std::string>{"--networks"};
    return true;
}

// The board, its directories and files the board user's, and a second board, root's alone, of
// which a hostile thing at a place of the first would make the run read or write a file.
class HostileBoard {
  public:
    HostileBoard() : board_(fiveUserBoard()), other_(fiveUserBoard()) {
        writeWholeFile(board_.root() + "/changes.txt", kQueueNetAGeneral);
        writeWholeFile(other_.root() + "/changes.txt", kQueueNetAGeneral);
        // Run as an ordinary user, the board is that user's own.
        if (::geteuid() == 0) {
            for (const auto& entry : fs::recursive_directory_iterator(board_.root())) {
                ::lchown(entry.path().c_str(), kOtherUser, kOtherUser);
            }
            ::chown(board_.root().c_str(), kOtherUser, kOtherUser);
        }
        ::chmod(other_.root().c_str(), 0700);
        before_ = treeOf(other_.root());
    }
    std::string at(const Place& place) const { return board_.root() + "/" + place.path; }
    std::string victimOf(const Place& place) const { return other_.root() + "/" + place.path; }
    // The name the program gives the file in its message: as VELDOR.CFG and --apply name it, or
    // as line 2 of VELDOR.CFG does; for the data directory the first file opened under it.
    std::string shownName(const Place& place) const {
        const std::string path = place.path;
        if (place.directory) return board_.dataFile("FAREA.DAT");
        if (path.rfind("board/", 0) == 0) return board_.dataFile(path.substr(6));
        return path;
    }
    // Moves the place's own file or directory aside, to put something else there.
    void clear(const Place& place) const { fs::rename(at(place), at(place) + ".kept"); }
    ChildRun run(const Mode& mode) const {
        return runToEnd(
            {.directory = board_.root(), .arguments = mode.arguments, .keys = mode.keys});
    }
    bool victimUnchanged() const { return treeOf(other_.root()) == before_; }

  private:
    BoardDirectory board_;
    BoardDirectory other_;
    FileTree before_;
};

#define REQUIRE_ROOT()                                                                      \
    if (::geteuid() != 0) {                                                                 \
        GTEST_SKIP() << "only root may give a link or a board to another user, and only a " \
                        "run as root can reach what the board's user may not";              \
    }

// Every way of running, every file and the data directory on the way: the board user's link to
// root's other board is refused with a line that names it and how to follow it, before anything
// of that board is read or written.
TEST(BoardLinks, AnotherUsersLinkAtAnyFileOrOnTheWayIsRefused) {
    REQUIRE_ROOT();
    const std::string advice =
        "; not followed (veldor run as the link's owner follows it, for "
        "example: runuser -u " +
        userName(kOtherUser) + " -- veldor)";
    for (const Place& place : kPlaces) {
        for (const Mode& mode : kModes) {
            if (!opens(place, mode)) continue;
            SCOPED_TRACE(std::string(place.path) + ", " + mode.name);
            const HostileBoard board;
            board.clear(place);
            ASSERT_EQ(makeForeignLink(board.victimOf(place), board.at(place)), "");
            const ChildRun run = board.run(mode);
            EXPECT_EQ(run.status, 1) << run.errors;
            const std::string line =
                "veldor: " + board.shownName(place) + ": " +
                (place.directory ? "on the way to it, " + board.at(place) + " is " : "") +
                "a symbolic link owned by another user" + advice + "\n";
            EXPECT_EQ(run.errors.substr(0, line.size()), line);
            EXPECT_TRUE(board.victimUnchanged());
        }
    }
}

// The running user's own link (root's, or an ordinary user's on a board of its own) is followed
// at every file and on the way, for reading and for writing.
TEST(BoardLinks, TheRunningUsersOwnLinkAtAnyFileOrOnTheWayIsFollowed) {
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(std::string(place.path) + ", the running user's own link");
        const HostileBoard board;
        board.clear(place);
        fs::create_symlink(board.victimOf(place), board.at(place));
        const Mode reading =
            std::string(place.path) != "changes.txt"
                ? kModes[0]
                : Mode{"--apply --dry-run", {"--apply", "changes.txt", "--dry-run"}};
        const ChildRun run = board.run(reading);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        const ChildRun written = board.run(kModes[4]);
        EXPECT_EQ(written.status, 0) << written.errors;
        EXPECT_EQ(written.errors, "");
    }
}

// A device node in a file's place is refused from a look that opens nothing (the device's own,
// whose every open the system reports), and so is a second name of root's file in the board
// user's directory: a hard link, which its directory's owner did not make of a file of theirs.
TEST(BoardLinks, ADeviceIsNeverOpenedAndAHardLinkOfAnotherOwnersFileIsRefused) {
    REQUIRE_ROOT();
    for (const Place& place : kPlaces) {
        if (place.directory) continue;
        const Mode& mode = std::string(place.path) == "changes.txt" ? kModes[3] : kModes[0];
        {
            SCOPED_TRACE(std::string(place.path) + ", a device");
            const HostileBoard board;
            board.clear(place);
            const std::string noDevice = makeOwnDevice(board.at(place), Device::Null);
            if (!noDevice.empty()) GTEST_SKIP() << noDevice;
            OpenWatch watch(board.at(place));
            ASSERT_TRUE(watch.watching());
            const ChildRun run = board.run(mode);
            EXPECT_EQ(run.status, 1);
            const std::string line = "veldor: " + board.shownName(place) + ": not a regular file\n";
            EXPECT_EQ(run.errors.substr(0, line.size()), line);
            EXPECT_FALSE(watch.opened()) << "the device was opened";
        }
        SCOPED_TRACE(std::string(place.path) + ", a hard link");
        const HostileBoard board;
        board.clear(place);
        if (::link(board.victimOf(place).c_str(), board.at(place).c_str()) != 0) {
            GTEST_SKIP() << "no hard link here: " << std::strerror(errno);
        }
        const ChildRun run = board.run(mode);
        EXPECT_EQ(run.status, 1);
        const std::string line = "veldor: " + board.shownName(place) +
                                 ": a file with 2 names (hard links), owned by " + userName(0) +
                                 " in a directory of " + userName(kOtherUser) + "; not opened";
        EXPECT_EQ(run.errors.substr(0, line.size()), line);
        EXPECT_TRUE(board.victimUnchanged());
    }
}

// The board user's own hard link of a board file is the board's: taken, by root and by the
// board's user.
TEST(BoardLinks, AHardLinkOfTheBoardUsersOwnFileIsTaken) {
    const HostileBoard board;
    const Place users{"board/USERS.SUP"};
    if (::link(board.at(users).c_str(), (board.at(users) + ".bak").c_str()) != 0) {
        GTEST_SKIP() << "no hard link here: " << std::strerror(errno);
    }
    const ChildRun run = board.run(kModes[4]);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
}

}  // namespace
}  // namespace veldor::testing
