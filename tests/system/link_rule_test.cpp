// The walk to a board's file, run as root in directories that belong to another user (uid
// 65534, the board's user): what stands at the name or on the way decides whether it is
// followed, refused or opened, and a name swapped while the walk runs never leads it anywhere
// else than to the board's own file.

#include "system/link_rule.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "system/numbered_files.h"
#include "system/program_end.h"
#include "testing/hostile_files.h"

namespace veldor {
namespace {

namespace fs = std::filesystem;
using testing::kOtherUser;

// A fresh directory that the board's user owns, and a root-only one beside it with a secret.
class Boards {
  public:
    Boards() {
        std::string pattern = fs::temp_directory_path() / "veldor-links-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        fs::create_directory(board());
        fs::create_directory(secrets());
        ::chmod(secrets().c_str(), 0700);
        write(board() + "/USERS.SUP", "board");
        write(secret(), "secret");
        ::chmod(secret().c_str(), 0600);
        ::lchown(board().c_str(), kOtherUser, kOtherUser);
        ::lchown((board() + "/USERS.SUP").c_str(), kOtherUser, kOtherUser);
    }
    ~Boards() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string board() const { return root_ + "/board"; }
    std::string secrets() const { return root_ + "/secrets"; }
    std::string secret() const { return secrets() + "/USERS.SUP"; }
    std::string path(const std::string& name) const { return root_ + "/" + name; }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A link at `at` to `target`, root's own or the board user's.
    static void link(const std::string& target, const std::string& at, bool foreign) {
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
        if (foreign) {
            ASSERT_EQ(::lchown(at.c_str(), kOtherUser, kOtherUser), 0);
        }
    }

  private:
    std::string root_;
};

ino_t inodeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}
ino_t inodeOf(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 ? status.st_ino : 0;
}

#define REQUIRE_ROOT()                                                                        \
    if (::geteuid() != 0) {                                                                   \
        GTEST_SKIP() << "only root may give a link to another user, and only root can reach " \
                        "what that user may not";                                             \
    }

using Refusal = GuardedOpen::Refusal;

// (what stands there, the path opened) -> opened (the file it reaches), refused (and where), or
// the system's error; each for reading a file that must exist and for writing one that may be
// created.
TEST(LinkRule, WhatStandsAtTheNameOrOnTheWayDecides) {
    REQUIRE_ROOT();
    struct Case {
        const char* title;
        std::function<void(const Boards&)> make;
        const char* name;    // the path opened, from the root
        const char* opened;  // the path, from the root, of the file it reaches; "" when none
        Refusal refusal = Refusal::None;
        const char* onTheWay = "";  // from the root
        int error = 0;
    };
    const Case cases[] = {
        {"the board's own file", [](const Boards&) {}, "board/USERS.SUP", "board/USERS.SUP"},
        {"the board user's link at the name",
         [](const Boards& b) { Boards::link(b.secret(), b.path("board/LINK.SUP"), true); },
         "board/LINK.SUP", "", Refusal::ForeignLink},
        {"root's link at the name",
         [](const Boards& b) { Boards::link(b.secret(), b.path("board/LINK.SUP"), false); },
         "board/LINK.SUP", "secrets/USERS.SUP"},
        {"root's link to the board user's link",
         [](const Boards& b) {
             Boards::link(b.secret(), b.path("board/USER.SUP"), true);
             Boards::link("USER.SUP", b.path("board/LINK.SUP"), false);
         },
         "board/LINK.SUP", "", Refusal::ForeignLink},
        {"the board user's link on the way",
         [](const Boards& b) { Boards::link(b.secrets(), b.path("way"), true); }, "way/USERS.SUP",
         "", Refusal::ForeignLink, "way"},
        {"root's link on the way",
         [](const Boards& b) { Boards::link(b.secrets(), b.path("way"), false); }, "way/USERS.SUP",
         "secrets/USERS.SUP"},
        // USERS.SUP -> ../shared/sub/USERS.SUP, root's, where sub is the board user's link.
        {"root's link through the board user's link to a directory",
         [](const Boards& b) {
             fs::create_directory(b.path("shared"));
             Boards::link(b.secrets(), b.path("shared/sub"), true);
             Boards::link("../shared/sub/USERS.SUP", b.path("board/LINK.SUP"), false);
         },
         "board/LINK.SUP", "", Refusal::ForeignLink, "board/../shared/sub"},
        {"a hard link of root's file",
         [](const Boards& b) {
             ASSERT_EQ(::link(b.secret().c_str(), b.path("board/LINK.SUP").c_str()), 0);
         },
         "board/LINK.SUP", "", Refusal::SharedFile},
        // One of /etc/alternatives, say: root's link, linked in by the board's user.
        {"a hard link of root's link",
         [](const Boards& b) {
             Boards::link(b.secret(), b.path("rootlink"), false);
             ASSERT_EQ(::linkat(AT_FDCWD, b.path("rootlink").c_str(), AT_FDCWD,
                                b.path("board/LINK.SUP").c_str(), 0),
                       0);
         },
         "board/LINK.SUP", "", Refusal::SharedFile},
        {"the board user's hard link of a board file",
         [](const Boards& b) {
             ASSERT_EQ(::link(b.path("board/USERS.SUP").c_str(), b.path("board/LINK.SUP").c_str()),
                       0);
             ::lchown(b.path("board/LINK.SUP").c_str(), kOtherUser, kOtherUser);
         },
         "board/LINK.SUP", "board/USERS.SUP"},
        {"a FIFO", [](const Boards& b) { ::mkfifo(b.path("board/LINK.SUP").c_str(), 0666); },
         "board/LINK.SUP", "", Refusal::NotRegular},
        {"a directory on the way that is a file",
         [](const Boards& b) { Boards::write(b.path("board/LINK.SUP"), ""); },
         "board/LINK.SUP/USERS.SUP", "", Refusal::None, "", ENOTDIR},
    };
    for (const Case& c : cases) {
        for (const bool writing : {false, true}) {
            SCOPED_TRACE(std::string(c.title) + (writing ? ", writing" : ", reading"));
            const Boards boards;
            ASSERT_NO_FATAL_FAILURE(c.make(boards));
            const std::string opened = c.opened;
            const std::string name = c.name;
            const GuardedOpen open =
                writing ? openFollowingOwnLinks(boards.path(name), O_RDWR)
                        : openFollowingOwnLinks(boards.path(name), O_RDONLY, Creation::Never);
            EXPECT_EQ(open.refusal, c.refusal);
            EXPECT_EQ(open.error, c.error) << std::strerror(open.error);
            EXPECT_EQ(open.onTheWay, *c.onTheWay ? boards.path(c.onTheWay) : "");
            if (!opened.empty()) {
                EXPECT_EQ(inodeOf(open.descriptor), inodeOf(boards.path(opened)));
            } else {
                EXPECT_EQ(open.descriptor, -1);
            }
            if (open.descriptor >= 0) ::close(open.descriptor);
            EXPECT_EQ(Boards::read(boards.secret()), "secret");
        }
    }
}

// How the program opens each of the board's files, through the numbered files: the length of
// what it opened, or -1 when the open was refused.
struct Opening {
    const char* name;
    std::function<std::int64_t(const std::string&)> open;
};
std::int64_t lengthOpened(const std::string& path, FileMode mode, Access access) {
    try {
        FileTable files;
        files.openFile(path, mode, 1, 128, access);
        return files.fileLength(1);
    } catch (const ProgramEnd&) {
        return -1;
    }
}
const Opening kOpenings[] = {
    {"VELDOR.CFG",
     [](const std::string& path) {
         return lengthOpened(path, FileMode::TextInput, Access::ExistingReadOnly);
     }},
    {"USERS.DAT",
     [](const std::string& path) {
         return lengthOpened(path, FileMode::Random, Access::ExistingReadOnly);
     }},
    {"MCONF.DAT",
     [](const std::string& path) {
         return lengthOpened(path, FileMode::Random, Access::ExistingReadOnly);
     }},
    {"FAREA.DAT",
     [](const std::string& path) {
         return lengthOpened(path, FileMode::Random, Access::ExistingReadOnly);
     }},
    {"USERS.SUP",
     [](const std::string& path) {
         return lengthOpened(path, FileMode::Binary, Access::CreateReadWrite);
     }},
    {"changes.txt",
     [](const std::string& path) -> std::int64_t {
         try {
             const int descriptor = openRegularFileForReading(path);
             struct stat status {};
             ::fstat(descriptor, &status);
             ::close(descriptor);
             return status.st_size;
         } catch (const ProgramEnd&) {
             return -1;
         }
     }},
};

// While one thread swaps a name between the board's file and the board user's link to the
// secret (at each of the board's files, each opened as the program opens it), or a directory
// on the way between the board's and a link to the secrets, or a name between the file and a
// device node: every open reaches the board's file or is refused, never the secret, and the
// device is never opened at all.
TEST(LinkRule, ANameSwappedDuringTheWalkNeverLeadsAnywhereElse) {
    REQUIRE_ROOT();
    enum class Swap { LinkAtTheName, LinkOnTheWay, DeviceAtTheName };
    struct Case {
        Swap swap;
        const Opening& opening;
    };
    std::vector<Case> cases;
    for (const Opening& opening : kOpenings) cases.push_back({Swap::LinkAtTheName, opening});
    cases.push_back({Swap::LinkOnTheWay, kOpenings[4]});
    cases.push_back({Swap::DeviceAtTheName, kOpenings[4]});
    cases.push_back({Swap::DeviceAtTheName, kOpenings[1]});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opening.name) + ", swap " +
                     std::to_string(static_cast<int>(c.swap)));
        const Boards boards;
        const std::string file = boards.path("board/") + c.opening.name;
        const std::string secret = boards.secrets() + "/" + c.opening.name;
        Boards::write(file, "board");
        Boards::write(secret, "secret");
        const std::string name = c.swap == Swap::LinkOnTheWay ? boards.board() : file;
        const std::string spare = name + ".spare";
        if (c.swap == Swap::LinkAtTheName) Boards::link(secret, spare, true);
        if (c.swap == Swap::LinkOnTheWay) Boards::link(boards.secrets(), spare, true);
        if (c.swap == Swap::DeviceAtTheName) {
            const std::string noDevice = testing::makeOwnDevice(spare, testing::Device::Null);
            if (!noDevice.empty()) GTEST_SKIP() << noDevice;
        }
        // On a link the watch is on what it leads to: the secret, or the secrets' directory,
        // where it sees the opens of the files in it too.
        testing::OpenWatch watch(spare);
        ASSERT_TRUE(watch.watching());
        std::atomic<bool> done{false};
        std::thread swapper([&] {
            while (!done) {
                ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
            }
        });
        constexpr int kRuns = 1000;
        int reached = 0, refused = 0, elsewhere = 0;
        for (int run = 0; run < kRuns; ++run) {
            const std::int64_t length = c.opening.open(file);
            if (length == 5) {
                ++reached;
            } else if (length < 0) {
                ++refused;
            } else {
                ++elsewhere;
            }
        }
        done = true;
        swapper.join();
        EXPECT_EQ(elsewhere, 0);
        EXPECT_EQ(reached + refused, kRuns);
        EXPECT_FALSE(watch.opened()) << "the secret or the device was opened";
        EXPECT_EQ(Boards::read(secret), "secret");
    }
}

}  // namespace
}  // namespace veldor
