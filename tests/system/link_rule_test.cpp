// The walk to a board's file, run as root in directories that belong to another user (uid
// 65534, the board's user): what stands at the name or on the way decides whether it is
// followed, refused or opened, and a name swapped while the walk runs never leads it anywhere
// else than to the board's own file.

#include "system/link_rule.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mount.h>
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
#include "testing/in_child.h"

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
        // An absolute link starts the walk again from "/": the directory refused is named
        // from there.
        {"root's absolute link through the board user's link to a directory",
         [](const Boards& b) {
             Boards::link(b.secrets(), b.path("way"), true);
             Boards::link(b.path("way/USERS.SUP"), b.path("board/LINK.SUP"), false);
         },
         "board/LINK.SUP", "", Refusal::ForeignLink, "way"},
        {"root's link to a device at the root, never opened",
         [](const Boards& b) { Boards::link("/dev/null", b.path("board/LINK.SUP"), false); },
         "board/LINK.SUP", "", Refusal::NotRegular},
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
std::int64_t hostRecordFile(const std::string& path) {
    return lengthOpened(path, FileMode::Random, Access::ExistingReadOnly);
}
const Opening kOpenings[] = {
    {"VELDOR.CFG",
     [](const std::string& path) {
         return lengthOpened(path, FileMode::TextInput, Access::ExistingReadOnly);
     }},
    {"USERS.DAT", hostRecordFile},
    {"MCONF.DAT", hostRecordFile},
    {"FAREA.DAT", hostRecordFile},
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

// As an ordinary user (a child as uid 65534 when the tests run as root): its own links and
// root's are followed, another user's are not.
TEST(LinkRule, AsAnOrdinaryUserItsOwnLinksAndRootsAreFollowedAndAnotherUsersAreNot) {
    const Boards boards;
    const bool root = ::geteuid() == 0;
    const uid_t ordinary = root ? testing::kOrdinaryUserId : ::geteuid();
    const std::string file = boards.path("board/USERS.SUP");
    ::chmod(boards.path(".").c_str(), 0755);  // for the child to reach the board
    ::chmod(file.c_str(), 0666);
    const auto linkOf = [&](const std::string& at, uid_t owner) {
        ASSERT_EQ(::symlink(file.c_str(), at.c_str()), 0);
        if (root) {
            ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0);
        }
    };
    linkOf(boards.path("own.sup"), ordinary);
    if (root) {
        linkOf(boards.path("root.sup"), 0);
        linkOf(boards.path("other.sup"), ordinary - 1);
    }
    constexpr int kOwnFollowed = 1, kRootsFollowed = 2, kOthersRefused = 4;
    const int result = testing::inChild(testing::Rights::Drop, [&] {
        const auto reaches = [](const std::string& name) {
            const GuardedOpen open = openFollowingOwnLinks(name, O_RDONLY, Creation::Never);
            if (open.descriptor >= 0) ::close(open.descriptor);
            return open.descriptor >= 0 ? 1 : open.refusal == Refusal::ForeignLink ? 0 : -1;
        };
        int seen = 0;
        if (reaches(boards.path("own.sup")) == 1) seen |= kOwnFollowed;
        if (!root || reaches(boards.path("root.sup")) == 1) seen |= kRootsFollowed;
        if (!root || reaches(boards.path("other.sup")) == 0) seen |= kOthersRefused;
        return seen;
    });
    if (result == testing::kCannotDropRights) GTEST_SKIP() << "cannot run a child as uid 65534";
    EXPECT_EQ(result, kOwnFollowed | kRootsFollowed | kOthersRefused);
}

// A file made under the name between the look that found nothing and the create: the create
// does not take it for one it made (created stays false), and opens it as found.
TEST(LinkRule, AFileMadeBetweenTheLookAndTheCreateIsNotTakenForOneItMade) {
    const Boards boards;
    setBetweenLookAndOpen([](int directory, const char* name) {
        setBetweenLookAndOpen(nullptr);
        const int made = ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (made >= 0) {
            EXPECT_EQ(::write(made, "theirs", 6), 6);
            ::close(made);
        }
    });
    const GuardedOpen open = openFollowingOwnLinks(boards.path("board/NEW.SUP"), O_RDWR);
    setBetweenLookAndOpen(nullptr);
    ASSERT_GE(open.descriptor, 0) << std::strerror(open.error);
    EXPECT_FALSE(open.created);
    char bytes[8] = {};
    EXPECT_EQ(::pread(open.descriptor, bytes, sizeof bytes, 0), 6);
    EXPECT_EQ(std::string(bytes), "theirs");
    ::close(open.descriptor);
}

// Where /proc cannot reopen what the look holds (here hidden in a mount namespace of the
// child's own), the file is opened by its name: a FIFO put in its place between the look and
// that open is seen to be another file, looked at again and refused, never handed over.
TEST(LinkRule, AFileSwappedBetweenTheLookAndAnOpenByNameIsLookedAtAgain) {
    const Boards boards;
    const std::string file = boards.path("board/USERS.SUP");
    const std::string fifo = boards.path("board/FIFO");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    static std::string swapIn, swapAt;
    swapIn = fifo;
    swapAt = file;
    constexpr int kNoNamespace = 200, kProcStillThere = 201, kHandedOver = 202, kRefused = 203,
                  kOther = 204;
    const int result = testing::inChild(testing::Rights::Keep, [&] {
        if (!testing::enterMountNamespace() ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/proc", "tmpfs", 0, "size=16k") != 0) {
            return kNoNamespace;
        }
        if (::access("/proc/self", F_OK) == 0) return kProcStillThere;
        setBetweenLookAndOpen([](int, const char*) {
            setBetweenLookAndOpen(nullptr);
            ::rename(swapIn.c_str(), swapAt.c_str());
        });
        const GuardedOpen open = openFollowingOwnLinks(file, O_RDONLY, Creation::Never);
        if (open.descriptor >= 0) return kHandedOver;
        return open.refusal == Refusal::NotRegular ? kRefused : kOther;
    });
    if (result == kNoNamespace) GTEST_SKIP() << "no mount namespace of the test's own here";
    EXPECT_EQ(result, kRefused);
}

// A chain of links, each the running user's own, is followed no further than the system's own
// walk would follow it: a hundred of them lead nowhere (ELOOP), as a loop of two does.
TEST(LinkRule, ALongChainOfOwnLinksIsTooManyLinks) {
    const Boards boards;
    for (int i = 0; i < 100; ++i) {
        const std::string target =
            i == 0 ? boards.path("board/USERS.SUP") : boards.path("link" + std::to_string(i - 1));
        ASSERT_EQ(::symlink(target.c_str(), boards.path("link" + std::to_string(i)).c_str()), 0);
    }
    ASSERT_EQ(::symlink(boards.path("loopB").c_str(), boards.path("loopA").c_str()), 0);
    ASSERT_EQ(::symlink(boards.path("loopA").c_str(), boards.path("loopB").c_str()), 0);
    for (const char* name : {"link99", "loopA"}) {
        SCOPED_TRACE(name);
        const GuardedOpen open = openFollowingOwnLinks(boards.path(name), O_RDONLY, Creation::Never);
        EXPECT_EQ(open.descriptor, -1);
        EXPECT_EQ(open.error, ELOOP) << std::strerror(open.error);
    }
    const GuardedOpen near = openFollowingOwnLinks(boards.path("link9"), O_RDONLY, Creation::Never);
    EXPECT_GE(near.descriptor, 0) << "ten links are followed";
    if (near.descriptor >= 0) ::close(near.descriptor);
}

}  // namespace
}  // namespace veldor
