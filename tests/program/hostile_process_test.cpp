// The built program started by a hostile parent: standard descriptors left closed, every signal
// whose default action would end it, an output that goes away. Each run must end with exit
// status 0 (a crash signal: by that signal's own action), the terminal mode as it was, and every
// byte of VELDOR.CFG and the four board files as before, with no file added.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "program/program_child.h"
#include "program/program_pane.h"
#include "program/sparse_files.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// User 1's name is a run of keys: R, Y, Enter, q. Read as keys, they repair user 1 and quit.
BoardPlan keysInTheUserFileBoard() {
    BoardPlan board;
    board.users = {{"RY\rq", "01-02-93"}, {"Bob Jones", "03-04-93"}};
    board.conferences = sampleConferences(2);
    board.fileAreaCount = 1;
    UserSettings first = emptySettings(2, 1);
    first.entry(1) = {1, 1, 42, 7};
    first.entry(2) = {1, 0, 480, -1};
    first.fileAreaWords = {3};
    board.settings = {first, first};
    return board;
}

TEST(HostileProcess, ClosedStandardDescriptorsAreOpenedOnDevNullAndNoBoardFileTakesOne) {
    const struct {
        const char* name;
        int closed;
        std::string keys;    // sent once the board's files are open
        std::string output;  // what comes out of the output pipe
    } cases[] = {
        // The keys would come from USERS.DAT: R, Y, Enter, q would repair user 1. Input on
        // /dev/null ends at once, as the end of input does.
        {"standard input closed", STDIN_FILENO, "", ""},
        // The Conference command, then Ctrl+C: "*Break*" would be written over the start of
        // USERS.DAT.
        {"standard output closed", STDOUT_FILENO, "c\x03", ""},
        // A run-time library's message would land in a board file.
        {"standard error closed", STDERR_FILENO, "c\x03", "*Break*\r\n"},
    };
    for (const auto& c : cases) {
        BoardDirectory board(keysInTheUserFileBoard());
        const auto before = treeOf(board.root());
        ChildProgram child(
            {.directory = board.root(), .closedDescriptor = c.closed, .inputStaysOpen = true});
        if (c.closed != STDIN_FILENO) {
            // Once MCONF.DAT is open the board's files are all opened; the key wait follows.
            ASSERT_TRUE(waitUntil([&] { return holdsFile(child.pid(), "/MCONF.DAT"); })) << c.name;
            EXPECT_EQ(descriptorTarget(child.pid(), c.closed), "/dev/null") << c.name;
            for (int descriptor = 0; descriptor <= 2; ++descriptor) {
                EXPECT_EQ(descriptorTarget(child.pid(), descriptor).find(board.dataPath()),
                          std::string::npos)
                    << c.name << ": descriptor " << descriptor;
            }
            child.send(c.keys);
        }
        child.closeInput();
        ASSERT_TRUE(child.waitForEnd()) << c.name;
        EXPECT_EQ(child.exitStatus(), 0) << c.name;
        EXPECT_EQ(child.output(), c.output) << c.name;
        EXPECT_EQ(treeOf(board.root()), before) << c.name;
    }
}

TEST(HostileProcess, AConfigurationFileThatIsNotARegularFileIsAnAccessErrorAtOnce) {
    // A FIFO would hold the open until a writer came, through every signal; a device would be
    // read without end; a directory fails its first read.
    const struct {
        const char* name;
        void (*make)(const std::string& path);
    } cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
        {"a device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
        {"a directory", [](const std::string& path) { fs::create_directory(path); }},
    };
    for (const auto& c : cases) {
        BoardDirectory board(keysInTheUserFileBoard());
        const std::string config = board.root() + "/VELDOR.CFG";
        fs::remove(config);
        ASSERT_NO_FATAL_FAILURE(c.make(config)) << c.name;
        const auto before = fileStatesOf(board.root());
        ChildProgram child({.directory = board.root()});
        ASSERT_TRUE(child.waitForEnd(10s)) << c.name << ": the open waited";
        EXPECT_EQ(child.exitStatus(), 1) << c.name;
        EXPECT_TRUE(std::regex_match(child.output(),
                                     std::regex("\r\nPath/File access error in module VELDOR20 at "
                                                "address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
            << c.name << ": " << child.output();
        EXPECT_EQ(child.errors(), "veldor: VELDOR.CFG: not a regular file\n") << c.name;
        EXPECT_EQ(fileStatesOf(board.root()), before) << c.name;
    }
}

// Where a signal finds the program: at the key wait of the account screen, or in the line
// editor of a dialog (the Conference command's first question).
enum class Place { KeyWait, Dialog };

struct SignalCase {
    const char* name;
    int signal;
};

// Brings the program in the pane to `place` and sends `signal`.
// A step that does not happen is a fatal failure.
void sendAtPlace(ProgramPane& pane, Place place, int signal, const std::string& context) {
    ASSERT_NE(pane.waitForRowStarting(" Account Number 1 "), 0) << context << "\n"
                                                                << captureText(pane.capture());
    if (place == Place::Dialog) {
        pane.keys({"c"});
        ASSERT_NE(pane.waitForRowStarting(" Conference Number ([ENTER] to abort)?"), 0)
            << context << "\n"
            << captureText(pane.capture());
    }
    ASSERT_NE(pane.currentMode(), pane.modeBefore()) << context << ": raw mode is on";
    ASSERT_TRUE(pane.sendSignal(signal)) << context;
}

std::string placeName(Place place) {
    return place == Place::KeyWait ? "at the key wait" : "in a dialog";
}

// Quiet: exit status 0 at the next safe point. BySignal: the signal's own action, or a
// sanitizer's report of it (status 128 + the number, or 1).
enum class Ending { Quiet, BySignal };

// Sends the signal at the place and checks the way out: the ending, the terminal mode as it
// was, and every file of the board as it was.
void expectEndBySignal(const SignalCase& s, Place place, Ending ending) {
    const std::string context = std::string(s.name) + " " + placeName(place);
    BoardDirectory board(keysInTheUserFileBoard());
    const auto before = treeOf(board.root());
    ProgramPane pane(board.root(), VELDOR_BINARY, launchWithDefaultSignals());
    ASSERT_NO_FATAL_FAILURE(sendAtPlace(pane, place, s.signal, context));
    ASSERT_TRUE(pane.waitForExit(5s)) << context << ": the program did not end";
    if (ending == Ending::Quiet) {
        EXPECT_EQ(pane.status(), "0\n") << context;
    } else {
        EXPECT_NE(pane.status(), "0\n") << context;
    }
    EXPECT_EQ(pane.modeAfter(), pane.modeBefore()) << context << ": the terminal mode";
    EXPECT_EQ(treeOf(board.root()), before) << context;
}

TEST(HostileProcessInTerminal, EveryTerminationSignalEndsTheRunQuietlyWithTheTerminalRestored) {
    REQUIRE_TMUX();
    std::vector<SignalCase> signals = {
        {"SIGTERM", SIGTERM},     {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},
        {"SIGQUIT", SIGQUIT},     {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
        {"SIGALRM", SIGALRM},     {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
        {"SIGXCPU", SIGXCPU},     {"SIGIO", SIGIO},         {"SIGPWR", SIGPWR},
#ifdef SIGSTKFLT
        {"SIGSTKFLT", SIGSTKFLT},
#endif
    };
    signals.push_back({"SIGRTMIN", SIGRTMIN});
    signals.push_back({"SIGRTMIN+7", SIGRTMIN + 7});
    signals.push_back({"SIGRTMAX", SIGRTMAX});
    for (const SignalCase& s : signals) {
        for (const Place place : {Place::KeyWait, Place::Dialog}) {
            ASSERT_NO_FATAL_FAILURE(expectEndBySignal(s, place, Ending::Quiet));
        }
    }
}

TEST(HostileProcessInTerminal, CrashSignalsRestoreTheTerminalAndEndByTheirOwnAction) {
    REQUIRE_TMUX();
    const SignalCase signals[] = {{"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS},   {"SIGFPE", SIGFPE},
                                  {"SIGILL", SIGILL},   {"SIGABRT", SIGABRT}, {"SIGSYS", SIGSYS},
                                  {"SIGTRAP", SIGTRAP}};
    for (const SignalCase& s : signals) {
        for (const Place place : {Place::KeyWait, Place::Dialog}) {
            ASSERT_NO_FATAL_FAILURE(expectEndBySignal(s, place, Ending::BySignal));
        }
    }
}

TEST(HostileProcessInTerminal, BrokenPipeAndFileSizeSignalsAreIgnored) {
    REQUIRE_TMUX();
    for (const SignalCase& s : {SignalCase{"SIGPIPE", SIGPIPE}, SignalCase{"SIGXFSZ", SIGXFSZ}}) {
        BoardDirectory board(keysInTheUserFileBoard());
        const auto before = treeOf(board.root());
        ProgramPane pane(board.root(), VELDOR_BINARY, launchWithDefaultSignals());
        ASSERT_NO_FATAL_FAILURE(sendAtPlace(pane, Place::KeyWait, s.signal, s.name));
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(pane.exited()) << s.name << ": the signal ended the program";
        pane.keys({"q"});
        ASSERT_TRUE(pane.waitForExit()) << s.name;
        EXPECT_EQ(pane.status(), "0\n") << s.name;
        EXPECT_EQ(pane.modeAfter(), pane.modeBefore()) << s.name;
        EXPECT_EQ(treeOf(board.root()), before) << s.name;
    }
}

// A termination signal the parent left ignored (SIGHUP under nohup, SIGINT for a job a script
// started in the background) stays ignored: the screen goes on, keys and all.
TEST(HostileProcessInTerminal, TerminationSignalsTheParentIgnoredStayIgnored) {
    REQUIRE_TMUX();
    const struct {
        SignalCase signal;
        const char* trapName;
    } cases[] = {{{"SIGINT", SIGINT}, "INT"}, {{"SIGHUP", SIGHUP}, "HUP"}};
    for (const auto& c : cases) {
        for (const Place place : {Place::KeyWait, Place::Dialog}) {
            const std::string context = std::string(c.signal.name) + " " + placeName(place);
            BoardDirectory board(keysInTheUserFileBoard());
            const auto before = treeOf(board.root());
            ProgramPane pane(board.root(), VELDOR_BINARY,
                             std::string("trap '' ") + c.trapName + "; ulimit -c 0; exec \"$1\"");
            ASSERT_NO_FATAL_FAILURE(sendAtPlace(pane, place, c.signal.signal, context));
            std::this_thread::sleep_for(300ms);
            EXPECT_FALSE(pane.exited()) << context << ": the signal ended the program";
            if (place == Place::Dialog) pane.keys({"Enter"});  // the dialog abandoned
            pane.keys({"Down"});
            EXPECT_NE(pane.waitForRowStarting(" Account Number 2 "), 0)
                << context << ": the screen did not go on\n"
                << captureText(pane.capture());
            pane.keys({"q"});
            ASSERT_TRUE(pane.waitForExit()) << context;
            EXPECT_EQ(pane.status(), "0\n") << context;
            EXPECT_EQ(pane.modeAfter(), pane.modeBefore()) << context;
            EXPECT_EQ(treeOf(board.root()), before) << context;
        }
    }
}

TEST(HostileProcessInTerminal, OutputPipeClosedEndsTheRunAsAHangUpDoes) {
    REQUIRE_TMUX();
    // Keys from the terminal, the output into a pipe whose reader has ended: the "*Break*" of
    // Ctrl+C in the Conference command is the first thing written.
    BoardDirectory board(keysInTheUserFileBoard());
    const auto before = treeOf(board.root());
    ProgramPane pane(board.root(), VELDOR_BINARY,
                     "{ " + withDefaultSignals() + "; echo $? > \"$2/program-status\"; } | true");
    ASSERT_TRUE(waitUntil([&] { return pane.currentMode() != pane.modeBefore(); }))
        << "the program did not start";
    pane.keys({"c"});
    pane.keys({"C-c"});
    ASSERT_TRUE(pane.waitForExit()) << "the program did not end";
    // The program's own status, not the pipeline's.
    EXPECT_EQ(fileText(pane.notesPath() + "/program-status"), "0\n");
    EXPECT_EQ(pane.modeAfter(), pane.modeBefore());
    EXPECT_EQ(treeOf(board.root()), before);
}

}  // namespace
}  // namespace veldor::testing
