// The built program under real faults: a disk that fills during a settings write, the data
// directory taken away while the program waits for a key, USERS.SUP turned into a directory or
// denied to an ordinary user, and termination signals in the middle of a network pass. Every
// fault ends in the run-time error report, then one line on standard error naming the file and
// the reason, exit status 1, the terminal mode as it was, and nothing written where it must not
// be; a signal ends the run quietly with status 0.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "program/case_twins.h"
#include "program/program_child.h"
#include "program/program_pane.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"
#include "testing/hostile_files.h"
#include "testing/in_child.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The Conference command on conference 0 (not private): queue it, pointer 5. It writes USERS.SUP
// after the pointer question.
const std::vector<std::string> kConferenceWriteLines = {"0", "y", "5"};

BoardPlan faultBoard() {
    BoardPlan board;
    board.users = sampleUsers(3);
    board.conferences = sampleConferences(2);
    board.conferences.push_back(
        {.name = "Trading Post", .networkFlag = 1, .networkName = "FidoNet", .highMessage = 50});
    board.fileAreaCount = 1;
    UserSettings first = emptySettings(3, 1);
    first.entry(2) = {0, 0, 10, -7};
    first.fileAreaWords = {-2};
    UserSettings second = emptySettings(3, 1);
    second.entry(3) = {1, 1, 44, 3};
    board.settings = {first, second};
    return board;
}

// The report's first line: the message, the module and the address of the failing step.
std::regex reportLine(const std::string& message) {
    return std::regex("^" + message + " in module VELDOR20 at address [0-9A-F]{4}:[0-9A-F]{4}$");
}

// The line on the pane that starts with "veldor: ", with the rows after it that it runs on to
// when the terminal wrapped it at the 80th column; empty when no row starts so.
std::string standardErrorLine(const TerminalCapture& shown) {
    std::string text;
    for (int r = 1; r <= kScreenRows; ++r) {
        const auto& cells = shown.rows[static_cast<std::size_t>(r - 1)];
        std::string row;
        for (const auto& cell : cells) row += cell.glyph.empty() ? " " : cell.glyph;
        if (text.empty() && row.rfind("veldor: ", 0) != 0) continue;
        text += row;
        const bool runsOn =
            !cells.empty() && !cells.back().glyph.empty() && cells.back().glyph != " ";
        if (!runsOn) break;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Waits for the report and the exit prompt under it, presses a key after the prompt's pause and
// checks the way out: under the report the line `named` ("veldor: FILE: reason") that the
// program writes to standard error once the terminal is restored, exit status 1 and the
// terminal mode as it was before the program. With `signal` set, the signal ends the key wait
// instead of a key.
// The line on standard error as it must read: exactly `line`, or matching a pattern.
struct ErrorLine {
    ErrorLine(const std::string& line) : text(line) {}  // NOLINT: a string is the usual case
    ErrorLine(const char* line) : text(line) {}         // NOLINT
    ErrorLine(const std::regex& matching) : pattern(matching) {}  // NOLINT
    bool fits(const std::string& shown) const {
        return pattern ? std::regex_match(shown, *pattern) : shown == text;
    }
    std::string text;
    std::optional<std::regex> pattern;
};

void expectReportThenCleanExit(ProgramPane& pane, const std::string& message,
                               const ErrorLine& named, const std::string& context, int signal = 0) {
    // The report is read once the prompt under it is there: until then the screen may still
    // scroll, and a row found earlier may have moved.
    ASSERT_NE(pane.waitForRowStarting("Hit any key to return to system"), 0)
        << context << "\n"
        << captureText(pane.capture());
    const TerminalCapture shown = pane.capture();
    int row = 0;
    for (int r = 1; r <= kScreenRows && row == 0; ++r) {
        if (ProgramPane::rowOf(shown, r).rfind(message + " in module VELDOR20", 0) == 0) row = r;
    }
    ASSERT_NE(row, 0) << context << ": no \"" << message << "\" report\n" << captureText(shown);
    EXPECT_TRUE(std::regex_match(ProgramPane::rowOf(shown, row), reportLine(message)))
        << context << ": " << ProgramPane::rowOf(shown, row);
    EXPECT_FALSE(pane.exited()) << context << ": the program did not wait for a key";
    std::this_thread::sleep_for(500ms);  // keys typed during the prompt's pause are discarded
    if (signal != 0) {
        ASSERT_TRUE(pane.sendSignal(signal)) << context << ": the program is gone";
    } else {
        pane.keys({"x"});
    }
    ASSERT_TRUE(pane.waitForExit()) << context << ": the program did not end after the key";
    EXPECT_EQ(pane.status(), "1\n") << context;
    EXPECT_EQ(pane.modeAfter(), pane.modeBefore()) << context << ": the terminal mode";
    const TerminalCapture after = pane.capture();
    EXPECT_TRUE(named.fits(standardErrorLine(after)))
        << context << ": " << standardErrorLine(after) << "\n"
        << captureText(after);
    // The report stays on the screen as it was, moved up when the line under it scrolled it.
    bool reportStays = false;
    for (int r = 1; r <= kScreenRows; ++r) {
        reportStays = reportStays || ProgramPane::rowOf(after, r) == ProgramPane::rowOf(shown, row);
    }
    EXPECT_TRUE(reportStays) << context << "\n" << captureText(after);
}

// USERS.SUP a link to a device that swallows every write (the test's own, as /dev/null and
// /dev/full are; a FIFO where it may make no device): the first load, a read-write open, refuses
// it, so the run ends before the operator can change anything that would be lost.
TEST(FaultsInTerminal, ASettingsFileThatIsNotARegularFileEndsTheRunWithTheTerminalRestored) {
    REQUIRE_TMUX();
    for (const Device kind : {Device::Null, Device::Full}) {
        BoardDirectory board(faultBoard());
        const std::string device = board.root() + (kind == Device::Null ? "/null" : "/full");
        const std::string name = makeDeviceOrFifo(device, kind) ? device : device + " (a FIFO)";
        const std::string settings = board.dataFile("USERS.SUP");
        fs::remove(settings);
        fs::create_symlink(device, settings);
        struct stat before {};
        ASSERT_EQ(::stat(device.c_str(), &before), 0);
        ProgramPane pane(board.root());
        expectReportThenCleanExit(pane, "Path/File access error",
                                  "veldor: " + settings + ": not a regular file", name);
        EXPECT_EQ(fs::read_symlink(settings), device);
        struct stat after {};
        ASSERT_EQ(::stat(device.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << name;
    }
}

// Run as root on a board whose directory an ordinary user writes: while the screen waits for a
// key, that user puts a link of theirs in place of USERS.SUP, to a root-only file in a root-only
// directory or to nothing there. The next command that writes refuses it before it writes: the
// file behind the link is as it was, and nothing is created where the link points.
TEST(FaultsInTerminal, AnotherUsersLinkPutInPlaceOfTheSettingsFileIsRefusedByTheNextWrite) {
    REQUIRE_TMUX();
    const passwd* entry = ::getpwuid(kOtherUser);
    const std::string owner = entry != nullptr ? entry->pw_name : std::to_string(kOtherUser);
    const struct {
        const char* name;
        std::vector<std::string> command;
        bool dangling;
    } cases[] = {
        {"Conference command, a link to a root-only file", {"c", "0", "y", "5"}, false},
        {"Repair command, a link to nothing", {"r", "y"}, true},
    };
    for (const auto& c : cases) {
        BoardDirectory board(faultBoard());
        const std::string secrets = board.root() + "/secrets";
        ASSERT_EQ(::mkdir(secrets.c_str(), 0700), 0);
        const std::string secret = secrets + "/shadow";
        const std::vector<std::uint8_t> secretText = {'r', 'o', 'o', 't', ':', '$', '6', '\n'};
        {
            std::ofstream out(secret, std::ios::binary);
            out.write(reinterpret_cast<const char*>(secretText.data()),
                      static_cast<std::streamsize>(secretText.size()));
        }
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        ProgramPane pane(board.root());
        const Screen first = inProcessScreen(board.root());
        ASSERT_EQ(screenDifferences(pane.waitForScreen(first), first), "") << c.name;

        const std::string settings = board.dataFile("USERS.SUP");
        fs::rename(settings, board.root() + "/USERS.OLD");
        const std::string noLink =
            makeForeignLink(c.dangling ? secrets + "/made" : secret, settings);
        if (!noLink.empty()) GTEST_SKIP() << noLink;
        pane.keys({c.command.front()});
        pane.typeLines({c.command.begin() + 1, c.command.end()});
        expectReportThenCleanExit(pane, "Path/File access error",
                                  "veldor: " + settings +
                                      ": a symbolic link owned by another user; not followed "
                                      "(veldor run as the link's owner follows it, for example: "
                                      "runuser -u " +
                                      owner + " -- veldor)",
                                  c.name);
        EXPECT_EQ(readWholeFile(secret), secretText) << c.name;
        EXPECT_FALSE(fs::exists(secrets + "/made")) << c.name;
    }
}

// A second file whose name differs from one of the board's only in letter case, made while the
// screen waits for a key: the next command that writes refuses it, naming both, before its
// dialog begins and before anything is written.
TEST(FaultsInTerminal, ACaseTwinMadeDuringTheKeyWaitIsRefusedByTheNextCommandThatWrites) {
    REQUIRE_TMUX();
    const struct {
        const char* name;
        const char* twinOf;
        std::string key;
    } cases[] = {
        {"Conference command", "USERS.SUP", "c"},
        {"Repair command", "MCONF.DAT", "r"},
        {"Network command", "USERS.DAT", "n"},
    };
    for (const auto& c : cases) {
        BoardDirectory board(faultBoard());
        ProgramPane pane(board.root());
        const Screen first = inProcessScreen(board.root());
        ASSERT_EQ(screenDifferences(pane.waitForScreen(first), first), "") << c.name;
        std::string twin = c.twinOf;
        for (char& letter : twin) letter = static_cast<char>(std::tolower(letter));
        fs::copy_file(board.dataFile(c.twinOf), board.dataFile(twin));
        const auto treeBefore = treeOf(board.root());
        pane.keys({c.key});
        // The whole line, which the terminal wraps where it will, is the modes' tests' to read.
        expectReportThenCleanExit(
            pane, "Path/File access error",
            std::regex("veldor: " + regexQuoted(board.dataFile(c.twinOf)) +
                       ": two files match: " + regexQuoted(c.twinOf) + " \\(.*"),
            c.name);
        EXPECT_EQ(treeOf(board.root()), treeBefore) << c.name;
    }
}

TEST(FaultsInTerminal, DataDirectoryTakenAwayDuringTheKeyWaitEndsTheNextWriteWritingNothing) {
    REQUIRE_TMUX();
    struct Case {
        const char* name;
        bool renamed;  // else removed with everything in it
        std::vector<std::string> command;
        const char* failing;   // the file the failure names
        int endingSignal = 0;  // what ends the report's key wait: a key, or this signal
    };
    // The Network command opens its own handle on MCONF.DAT by name, so it fails at once; the
    // others fail at their write of USERS.SUP.
    const Case cases[] = {
        {"removed, Conference command", false, {"c", "0", "y", "5"}, "USERS.SUP"},
        {"renamed, Repair command", true, {"r", "y"}, "USERS.SUP"},
        {"removed, Network command", false, {"n"}, "MCONF.DAT"},
        {"renamed, Conference command, the report ended by SIGHUP",
         true,
         {"c", "0", "y", "5"},
         "USERS.SUP",
         SIGHUP},
    };
    for (const Case& c : cases) {
        BoardDirectory board(faultBoard());
        const auto settingsBefore = board.settingsBytes();
        ProgramPane pane(board.root());
        const Screen first = inProcessScreen(board.root());
        ASSERT_EQ(screenDifferences(pane.waitForScreen(first), first), "") << c.name;

        const std::string data = board.root() + "/board";
        if (c.renamed) {
            fs::rename(data, board.root() + "/moved");
        } else {
            fs::remove_all(data);
        }
        const auto treeBefore = treeOf(board.root());
        pane.keys({c.command.front()});
        pane.typeLines({c.command.begin() + 1, c.command.end()});
        // The report's key wait ended by a signal keeps the failure's status.
        expectReportThenCleanExit(
            pane, "Path not found",
            "veldor: " + board.dataFile(c.failing) + ": No such file or directory", c.name,
            c.endingSignal);

        // Nothing was created in the working directory, in the data directory's old place or in
        // the directory it moved to, and USERS.SUP is as it was.
        const auto treeAfter = treeOf(board.root());
        EXPECT_EQ(treeAfter, treeBefore) << c.name << ": before\n"
                                         << treeListing(treeBefore) << "after\n"
                                         << treeListing(treeAfter);
        EXPECT_FALSE(fs::exists(data)) << c.name;
        if (c.renamed) {
            EXPECT_EQ(readWholeFile(board.root() + "/moved/USERS.SUP"), settingsBefore) << c.name;
        }
    }
}

TEST(FaultsInTerminal, SettingsFileThatIsADirectoryIsAnAccessError) {
    REQUIRE_TMUX();
    // Every read of the screen is an open for reading alone that takes only a regular file.
    const struct {
        const char* name;
        bool fromTheStart;  // else replaced while the program waits for a key
    } cases[] = {{"a directory from the start", true}, {"replaced during the key wait", false}};
    for (const auto& c : cases) {
        BoardDirectory board(faultBoard());
        const std::string settings = board.dataFile("USERS.SUP");
        if (c.fromTheStart) {
            fs::remove(settings);
            fs::create_directory(settings);
        }
        ProgramPane pane(board.root());
        if (!c.fromTheStart) {
            // No key: the screen's own look at the files it watches finds the directory.
            const Screen first = inProcessScreen(board.root());
            ASSERT_EQ(screenDifferences(pane.waitForScreen(first), first), "") << c.name;
            fs::remove(settings);
            fs::create_directory(settings);
        }
        expectReportThenCleanExit(pane, "Path/File access error",
                                  "veldor: " + settings + ": not a regular file", c.name);
        EXPECT_TRUE(fs::is_directory(settings)) << c.name;
        EXPECT_TRUE(fs::is_empty(settings)) << c.name;
    }
}

// The program run as an ordinary user (uid and gid 65534 when the tests run as root, else as
// the user running them), its standard input a pipe holding `keys`, `arguments` after its name,
// and its standard output and error pipes: the screen is not written, the keys are read, and a
// report comes out as plain text.
// `cannot` says why the run could not be made here, for the test to skip with.
struct UnprivilegedRun {
    ChildRun run;
    std::string cannot;
};
UnprivilegedRun runUnprivileged(const std::string& directory, const std::string& keys,
                                std::vector<std::string> arguments = {}) {
    try {
        return {runToEnd({.program = ::geteuid() == 0 ? reachableProgram() : VELDOR_BINARY,
                          .directory = directory,
                          .arguments = std::move(arguments),
                          .keys = keys,
                          .asOrdinaryUser = true}),
                ""};
    } catch (const ChildNotStarted& notStarted) {
        if (notStarted.step == ChildStep::DropRights) {
            return {{}, "cannot run a child as uid 65534 here"};
        }
        if (notStarted.step == ChildStep::ReachProgram) {
            return {{},
                    "uid 65534 cannot execute " + reachableProgram() +
                        ": the temporary directory is closed to other users"};
        }
        throw;
    }
}

// A USERS.SUP the user may read and not write, or not create, is shown read-only: C is refused
// on the screen and the run goes on to Q. One the user may not even read ends the run at the
// first load. Nothing of the board changes either way.
TEST(FaultsForAnOrdinaryUser, SettingsFileWithoutPermissionIsReportedAndLeftAlone) {
    if (::geteuid() != 0) {
        // Without root the modes below still bind the user running the tests.
        std::printf("running as uid %d, not as 65534\n", static_cast<int>(::geteuid()));
    }
    struct Case {
        const char* name;
        fs::perms settingsMode;
        bool settingsPresent;
        fs::perms directoryMode;
        const char* message;  // of the report; null: shown read-only, the run goes on
    };
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms traversable =
        readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    const Case cases[] = {
        {"USERS.SUP mode 0444", readable, true, traversable | fs::perms::owner_write, nullptr},
        {"USERS.SUP mode 0000", fs::perms::none, true, traversable | fs::perms::owner_write,
         "Path/File access error"},
        {"USERS.SUP missing, directory 0555", fs::perms::none, false, traversable, nullptr},
    };
    // C, the key its refusal waits for, then the rest of its answers, which the screen ignores.
    const std::string keys = "c0\ry\r5\rq";
    for (const Case& c : cases) {
        BoardDirectory board(faultBoard());
        const std::string settings = board.dataFile("USERS.SUP");
        if (!c.settingsPresent) fs::remove(settings);
        for (const char* name : {"USERS.DAT", "MCONF.DAT", "FAREA.DAT", "VELDOR.CFG"}) {
            const std::string path =
                fs::exists(board.dataFile(name)) ? board.dataFile(name) : board.root() + "/" + name;
            fs::permissions(path, readable);
        }
        if (c.settingsPresent) fs::permissions(settings, c.settingsMode);
        fs::permissions(board.root(), traversable | fs::perms::owner_write);
        fs::permissions(board.dataPath(), c.directoryMode);
        const auto treeBefore = treeOf(board.root());

        const auto [run, cannot] = runUnprivileged(board.root(), keys);
        if (!cannot.empty()) {
            fs::permissions(board.dataPath(), fs::perms::owner_all);
            GTEST_SKIP() << cannot;
        }
        if (c.message == nullptr) {
            EXPECT_EQ(run.status, 0) << c.name;
            EXPECT_EQ(run.errors, "") << c.name;
        } else {
            EXPECT_EQ(run.status, 1) << c.name;
            EXPECT_TRUE(std::regex_match(
                run.output,
                std::regex(std::string("\r\n") + c.message +
                           " in module VELDOR20 at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
                << c.name << ": " << run.output;
            EXPECT_EQ(run.errors, "veldor: " + settings + ": Permission denied\n") << c.name;
        }
        EXPECT_EQ(treeOf(board.root()), treeBefore) << c.name;
        if (c.settingsPresent) {
            EXPECT_EQ(fs::status(settings).permissions(), c.settingsMode) << c.name;
        }
        fs::permissions(board.dataPath(), fs::perms::owner_all);  // so the TempDir can go
    }
}

TEST(FaultsForAnOrdinaryUser, ASettingsFileThatMayOnlyBeReadIsPermissionDeniedInTheScriptModes) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
        bool refused;  // standard error says "Permission denied" for USERS.SUP
    };
    const Case cases[] = {
        // Refused at the open, before the first user: no summary.
        {{"--network", "FidoNet", "--on"}, 1, "", true},
        {{"--apply", "set.tsv"}, 1, "", true},
        {{"--apply", "set.tsv", "--dry-run"},
         0,
         "1 user, 1 entry would change, 0 already so\n",
         false},
        {{"--network", "FidoNet", "--on", "--dry-run"},
         0,
         "3 users, 3 entries would change, 0 already so\n",
         false},
        {{"--networks"}, 0, "Local\t2\nFidoNet\t1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        BoardDirectory board(faultBoard());
        const std::string settings = board.dataFile("USERS.SUP");
        writeWholeFile(board.root() + "/set.tsv", "user\tconference\tqueued\n2\t0\t1\n");
        fs::permissions(settings, fs::perms(0444));
        fs::permissions(board.root(), fs::perms(0755));
        fs::permissions(board.dataPath(), fs::perms(0755));
        const auto before = treeOf(board.root());
        const auto [run, cannot] = runUnprivileged(board.root(), "", c.arguments);
        if (!cannot.empty()) GTEST_SKIP() << cannot;
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.refused ? "veldor: " + settings + ": Permission denied\n" : "");
        EXPECT_EQ(treeOf(board.root()), before);
    }
}

// veldor runs as the board's user, who may not read a file of the operator's: --apply FILE says
// so, names the way that works (standard input, which the operator's shell opens), and writes
// nothing; that way applies the same text.
TEST(FaultsForAnOrdinaryUser, AnApplyFileTheUserMayNotReadIsRefusedWithTheWayThatWorks) {
    BoardDirectory board(faultBoard());
    const std::string text = "user\tconference\tqueued\n2\t0\t1\n";
    writeWholeFile(board.root() + "/set.tsv", text);
    fs::permissions(board.root() + "/set.tsv", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(board.root(), fs::perms(0777));
    fs::permissions(board.dataPath(), fs::perms(0777));
    fs::permissions(board.dataFile("USERS.SUP"), fs::perms(0666));
    const auto before = board.settingsBytes();
    if (::geteuid() != 0) {
        // The file is the user's own: it is unreadable only while its owner may not read it.
        fs::permissions(board.root() + "/set.tsv", fs::perms::none);
    }
    const auto [refused, cannot] = runUnprivileged(board.root(), "", {"--apply", "set.tsv"});
    if (!cannot.empty()) GTEST_SKIP() << cannot;
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.errors,
              "veldor: set.tsv: Permission denied\n"
              "veldor: the user veldor runs as may not read 'set.tsv'; give it on standard input, "
              "which your own shell opens: --apply - < 'set.tsv'\n");
    EXPECT_EQ(board.settingsBytes(), before);

    const auto [applied, notApplied] = runUnprivileged(board.root(), text, {"--apply", "-"});
    ASSERT_TRUE(notApplied.empty()) << notApplied;
    EXPECT_EQ(applied.status, 0) << applied.errors;
    EXPECT_EQ(applied.output, "1 user, 1 entry changed, 0 already so\n");
    EXPECT_EQ(board.settingsOf(2).entry(1).queued, 1);
}

// Fills the file system that holds `directory` up to `spare` bytes or so: a file of zeros as
// long as it will grow, then cut by `spare`.
bool fillUpTo(const std::string& directory, std::size_t spare) {
    const std::string filler = directory + "/filler";
    const int descriptor = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) return false;
    const std::vector<char> block(4096, 0);
    off_t length = 0;
    for (ssize_t put; (put = ::write(descriptor, block.data(), block.size())) > 0;) length += put;
    const bool cut =
        length >= static_cast<off_t>(spare) && ::ftruncate(descriptor, length - spare) == 0;
    ::close(descriptor);
    return cut;
}

// Copies `from` to `to` with a hole wherever a block of 4 KiB holds only zeros, as the board's
// own sparse files would have.
bool copySparse(const std::string& from, const std::string& to) {
    const std::vector<std::uint8_t> bytes = readWholeFile(from);
    const int descriptor = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) return false;
    bool copied = ::ftruncate(descriptor, static_cast<off_t>(bytes.size())) == 0;
    for (std::size_t at = 0; copied && at < bytes.size(); at += 4096) {
        const std::size_t length = std::min<std::size_t>(4096, bytes.size() - at);
        const auto block = std::span(bytes).subspan(at, length);
        if (std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; })) {
            continue;
        }
        copied = ::pwrite(descriptor, block.data(), length, static_cast<off_t>(at)) ==
                 static_cast<ssize_t>(length);
    }
    ::close(descriptor);
    return copied;
}

TEST(FaultsOfSpace, WriteThatRunsOutOfSpacePartWayLeavesTheFileAsItWas) {
    // Records of 30,000 bytes; the keys write user 2's. USERS.SUP holds user 1's record alone,
    // so that the write lengthens the file, or user 1's and user 3's with user 2's a hole
    // between them, so that the write falls inside the file. Either way there is room for only
    // part of it: past the end a Conference command writes the whole record (a user without one
    // gets it whole); inside the file a Repair writes every entry, in parts cut at the pages,
    // and the parts written before the one that failed are put back too.
    BoardPlan plan;
    plan.users = sampleUsers(3);
    for (int c = 1; c <= 3000; ++c) {
        plan.conferences.push_back({.name = "Conference " + std::to_string(c), .highMessage = 100});
    }
    UserSettings first = emptySettings(3000, 0);
    for (auto& entry : first.entries) entry = {1, 1, 77, 5};
    const std::vector<std::uint8_t> firstRecord = encodeSettings(first);
    // The down arrow, then conference 0 queued with pointer 5, or a repair.
    const std::string conferenceKeys = "\x1b[Bc0\ry\r5\rq";
    const std::string repairKeys = "\x1b[Bry\rq";

    struct Case {
        const char* name;
        bool smallFileSystem;  // else a limit on the size of the files the program writes
        bool insideTheFile;
    };
    bool cannotMount = false;
    const Case cases[] = {
        {"a tmpfs with 8 KiB left, the record past the end", true, false},
        {"a tmpfs with 8 KiB left, the record in a hole inside the file", true, true},
        // The limit with SIGXFSZ at its default action, which would kill the program part-way
        // through the write unless the program itself ignores it.
        {"a file size limit 10,000 bytes into the record, past the end", false, false},
        {"a file size limit 10,000 bytes into the record, inside the file", false, true},
    };
    for (const Case& c : cases) {
        plan.settings = {first};
        BoardDirectory board(plan);
        if (c.insideTheFile) {
            ASSERT_TRUE(copySparse(board.dataFile("USERS.SUP"), board.dataFile("USERS.SUP.new")));
            fs::rename(board.dataFile("USERS.SUP.new"), board.dataFile("USERS.SUP"));
            const int descriptor = ::open(board.dataFile("USERS.SUP").c_str(), O_WRONLY);
            ASSERT_GE(descriptor, 0);
            ASSERT_EQ(::pwrite(descriptor, firstRecord.data(), firstRecord.size(), 60000),
                      static_cast<ssize_t>(firstRecord.size()));
            ::close(descriptor);
        }
        const auto before = board.settingsBytes();
        const std::string small = board.root() + "/small";
        fs::create_directory(small);

        // In a child: a tmpfs is mounted in a mount namespace of its own, so that it goes away
        // with the child; the board is put on it and it is filled. The child runs the program
        // and copies out what it left.
        constexpr int kCannotMount = 77, kCannotFill = 78;
        const int result = inChild(Rights::Keep, [&] {
            std::string directory = board.root();
            if (c.smallFileSystem) {
                if (!enterMountNamespace() ||
                    ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0) {
                    return kCannotMount;
                }
                directory = small;
                fs::create_directory(small + "/board");
                for (const char* name : {"USERS.DAT", "MCONF.DAT", "FAREA.DAT", "USERS.SUP"}) {
                    if (!copySparse(board.dataFile(name), small + "/board/" + name)) {
                        return kCannotFill;
                    }
                }
                writeConfig(small, "Veldor board", small + "/board/");
                if (!fillUpTo(small, 8192)) return kCannotFill;
            } else {
                ::signal(SIGXFSZ, SIG_DFL);  // kept through exec
                // The soft limit alone, so that this child can lift it again afterwards.
                rlimit limit{};
                if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return kCannotFill;
                limit.rlim_cur = 30000 + 10000;
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return kCannotFill;
            }
            const ChildRun run = runToEnd(
                {.directory = directory, .keys = c.insideTheFile ? repairKeys : conferenceKeys});
            rlimit lifted{};
            ::getrlimit(RLIMIT_FSIZE, &lifted);
            lifted.rlim_cur = lifted.rlim_max;
            ::setrlimit(RLIMIT_FSIZE, &lifted);
            writeWholeFile(board.root() + "/output", run.output);
            writeWholeFile(board.root() + "/status", std::to_string(run.status));
            writeWholeFile(board.root() + "/USERS.SUP.after",
                           readWholeFile(directory + "/board/USERS.SUP"));
            return 0;
        });
        if (result == kCannotMount) {
            cannotMount = true;
            continue;
        }
        ASSERT_EQ(result, 0) << c.name << ": the condition could not be set up";

        EXPECT_EQ(fileText(board.root() + "/status"), "1") << c.name;
        const std::string output = fileText(board.root() + "/output");
        EXPECT_TRUE(
            std::regex_match(output, std::regex("\r\nDisk full in module VELDOR20 at address "
                                                "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
            << c.name << ": " << output;
        // A write past the end leaves the file as long as it made it, with zeros where it wrote:
        // every record reads as it did.
        const auto after = readWholeFile(board.root() + "/USERS.SUP.after");
        ASSERT_GE(after.size(), before.size()) << c.name;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()))
            << c.name << ": USERS.SUP changed";
        EXPECT_TRUE(std::all_of(after.begin() + static_cast<std::ptrdiff_t>(before.size()),
                                after.end(), [](std::uint8_t byte) { return byte == 0; }))
            << c.name << ": the file keeps part of the record it could not hold";
    }
    if (cannotMount) {
        GTEST_SKIP() << "only the file size limits were tried: this user may not mount a tmpfs "
                        "(not root, and no user namespaces here)";
    }
}

TEST(FaultsInTerminal, FileSizeLimitInsideTheFileIsDiskFullWithTheRecordPutBack) {
    REQUIRE_TMUX();
    const std::int64_t unit = shellFileSizeUnit();
    if (unit <= 0) GTEST_SKIP() << "the shell's ulimit -f could not be read here";
    // Three users with records of 30,000 bytes; the limit falls 10,960 bytes into user 2's.
    BoardPlan plan;
    plan.users = sampleUsers(3);
    for (int c = 1; c <= 3000; ++c) {
        plan.conferences.push_back({.name = "Conference " + std::to_string(c), .highMessage = 100});
    }
    UserSettings settings = emptySettings(3000, 0);
    for (auto& entry : settings.entries) entry = {1, 1, 77, 5};
    plan.settings = {settings, settings, settings};
    BoardDirectory board(plan);
    const auto before = treeOf(board.root());
    const std::int64_t limit = 40960;
    ProgramPane pane(board.root(), VELDOR_BINARY,
                     launchWithDefaultSignals("ulimit -f " + std::to_string(limit / unit) + "; "));
    ASSERT_NE(pane.waitForRowStarting(" Account Number 1 "), 0) << captureText(pane.capture());
    pane.keys({"Down"});
    ASSERT_NE(pane.waitForRowStarting(" Account Number 2 "), 0) << captureText(pane.capture());
    pane.keys({"r"});
    pane.typeLines({"y"});
    expectReportThenCleanExit(pane, "Disk full",
                              "veldor: " + board.dataFile("USERS.SUP") + ": File too large",
                              "a file size limit inside user 2's record");
    // The journal holds the change, incomplete: the one file the run has made.
    FileTree after = treeOf(board.root());
    EXPECT_EQ(after.erase("VELDOR.JNL"), 1u);
    EXPECT_EQ(after, before) << "user 2's record is not as it was";
}

// 2,000 conferences, all but the first on BigNet, and no file areas: three users with records
// of 20,000 bytes, and the pass runs for user 2 so that a write out of place would show in a
// neighbour. Enough conferences that the pass, which writes each conference's entry (and its
// journal, on the disk) before it reads the next, runs for a while even in an optimized build:
// the test holds it still part-way, and the signal then waits for the rest of it.
constexpr int kSignalConferences = 2000;

BoardPlan signalBoard() {
    BoardPlan board;
    board.users = sampleUsers(3);
    board.conferences.push_back({.name = "Main Board", .highMessage = 10});
    for (int c = 2; c <= kSignalConferences; ++c) {
        board.conferences.push_back({.name = "Echo " + std::to_string(c),
                                     .networkFlag = 1,
                                     .isPrivate = static_cast<std::int16_t>(c % 3 == 0),
                                     .networkName = "BigNet",
                                     .highMessage = 1000 + c});
    }
    for (int user = 1; user <= 3; ++user) {
        UserSettings settings = emptySettings(kSignalConferences, 0);
        for (std::size_t i = 0; i < settings.entries.size(); ++i) {
            settings.entries[i] = {0, 1, static_cast<std::int32_t>(user * 100000 + i),
                                   static_cast<std::int16_t>(user)};
        }
        board.settings.push_back(settings);
    }
    return board;
}

// The state letter of /proc/<pid>/stat ('T' when stopped), or 0.
char processState(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

// The entry the pass turning BigNet on with offset 5 and no grant writes for conference c.
ConferenceEntry passedEntry(const ConferenceEntry& old, std::int64_t c) {
    return {1, 0, static_cast<std::int32_t>(1000 + c - 5), old.auxWord};
}

// A termination signal in the middle of the Network command's pass waits for the network's last
// conference: every entry of the network is written, whole, and nothing else, and the run then
// ends as a signal ends it.
TEST(FaultsInTerminal, TerminationSignalDuringANetworkPassSwitchesTheWholeNetwork) {
    REQUIRE_TMUX();
    const struct {
        const char* name;
        int signal;
    } signals[] = {{"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    const BoardPlan plan = signalBoard();
    for (const auto& s : signals) {
        BoardDirectory board(plan);
        const auto before = board.settingsBytes();
        const SettingsLayout& layout = board.layout();
        const auto recordLength = static_cast<std::size_t>(layout.recordLength());
        const std::span<const std::uint8_t> firstRecord(before.data() + recordLength, recordLength);
        ProgramPane pane(board.root());
        ASSERT_NE(pane.waitForRowStarting(" Account Number 1 "), 0) << s.name;
        pane.keys({"Down"});
        ASSERT_NE(pane.waitForRowStarting(" Account Number 2 "), 0) << s.name;

        pane.keys({"n"});
        pane.typeLines({"2", "n", "5", "n"});
        // The pass is seen running in the file, where its first entry lands, rather than on the
        // screen: a terminal slower than the program may show its progress only once it is over.
        const ConferenceEntry firstPassed = passedEntry(decodeEntry(firstRecord, 2), 2);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (board.entryOf(2, 2) != firstPassed && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(board.entryOf(2, 2), firstPassed) << s.name << ": the pass was not seen running\n"
                                                    << captureText(pane.capture());
        // Held still in the middle of the pass, the signal waits until the program goes on.
        ASSERT_TRUE(pane.sendSignal(SIGSTOP)) << s.name;
        ASSERT_TRUE(waitUntil([&] { return processState(pane.pid()) == 'T'; })) << s.name;
        const auto stopped = board.settingsBytes();
        ASSERT_TRUE(pane.sendSignal(s.signal)) << s.name;
        ASSERT_TRUE(pane.sendSignal(SIGCONT)) << s.name;
        ASSERT_TRUE(pane.waitForExit(120s)) << s.name << ": the program did not end";
        EXPECT_EQ(pane.status(), "0\n") << s.name;
        EXPECT_EQ(pane.modeAfter(), pane.modeBefore()) << s.name;

        const auto after = board.settingsBytes();
        ASSERT_EQ(after.size(), before.size()) << s.name;
        // Users 1 and 3 are untouched, byte for byte.
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + recordLength, before.begin()))
            << s.name << ": user 1";
        EXPECT_TRUE(std::equal(after.begin() + 2 * recordLength, after.end(),
                               before.begin() + 2 * recordLength))
            << s.name << ": user 3";
        // User 2: every entry of the network is the one the pass writes, the local one as it was.
        const std::span<const std::uint8_t> oldRecord(before.data() + recordLength, recordLength);
        const std::span<const std::uint8_t> newRecord(after.data() + recordLength, recordLength);
        const std::span<const std::uint8_t> stoppedRecord(stopped.data() + recordLength,
                                                          recordLength);
        std::int64_t passed = 0, passedWhenStopped = 0;
        EXPECT_EQ(decodeEntry(newRecord, 1), decodeEntry(oldRecord, 1)) << s.name << ": Local";
        for (std::int64_t c = 2; c <= kSignalConferences; ++c) {
            const ConferenceEntry old = decodeEntry(oldRecord, c);
            if (decodeEntry(stoppedRecord, c) == passedEntry(old, c)) ++passedWhenStopped;
            if (decodeEntry(newRecord, c) == passedEntry(old, c)) ++passed;
        }
        EXPECT_LT(passedWhenStopped, kSignalConferences - 1)
            << s.name << ": the pass ran to its end before the signal";
        EXPECT_EQ(passed, kSignalConferences - 1) << s.name;
        std::printf("%s: %lld of %d conferences written when the signal came\n", s.name,
                    static_cast<long long>(passedWhenStopped), kSignalConferences - 1);
    }
}

}  // namespace
}  // namespace veldor::testing
