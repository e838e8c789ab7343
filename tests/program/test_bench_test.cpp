// The helpers that start processes for the other tests: a pane or a child that did not start
// fails with a message saying so and is never signalled, and a test process that dies part-way
// leaves no tmux server and no program behind.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program/program_child.h"
#include "program/program_pane.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

using namespace std::chrono_literals;

// True when the process is gone: no such process, or one that has ended and waits to be reaped.
bool isGone(pid_t pid) {
    // The kernel puts the command name in parentheses and the name may itself hold ')' or blanks,
    // so the search starts from the last ')'. In "42 (sleep) Z 1" that is index 9, and the state
    // letter Z is at 11. Text without any ')' counts as gone; text cut off right after it counts
    // as still there.
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat", "");
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || (end + 2 < stat.size() && stat[end + 2] == 'Z');
}

TEST(TestBench, APaneWhoseProgramSaysNoProcessOfItsOwnFailsToStartAndIsNeverSignalled) {
    REQUIRE_TMUX();
    const struct {
        const char* name;
        const char* written;  // into the pid file, nothing when null
        const char* message;
    } cases[] = {
        {"no pid file", nullptr, "no process id in said.pid"},
        {"pid 0, the test's own process group", "0", "process 0 is not one of the pane's"},
        {"pid -1, every process", "-1", "process -1 is not one of the pane's"},
        {"pid 1", "1", "process 1 is not one of the pane's"},
        {"the test process itself", "self", "is not one of the pane's"},
        {"a half-written id", "partial", "no process id in said.pid"},
    };
    for (const auto& c : cases) {
        std::string launch = "exec sleep 600";
        if (c.written != nullptr) {
            // The test's own id is known only at run time, so the table holds a marker and that
            // case's message leaves the number out. Whole ids go to said.tmp first and are then
            // renamed, so said.pid never appears half filled.
            const std::string text =
                std::string(c.written) == "self" ? std::to_string(::getpid()) : c.written;
            // A half-written id lacks its line end.
            launch = std::string(c.written) == "partial"
                         ? "printf 12 > \"$2/said.pid\"; exec sleep 600"
                         : "echo " + text + " > \"$2/said.tmp\"; mv \"$2/said.tmp\" " +
                               "\"$2/said.pid\"; exec sleep 600";
        }
        // A fresh directory for each case keeps a said.pid from an earlier case from being read in
        // a later one.
        const TempDir directory;
        try {
            // With no pid file or a half-written one no complete id ever comes, while sleep runs
            // on for 600 seconds, so the wait for the start needs a limit.
            ProgramPane pane(directory.path(), "sleep", launch,
                             {.pidFile = "said.pid", .startWithin = 1500ms});
            ADD_FAILURE() << c.name << ": the pane counts as started, its pid " << pane.pid();
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

TEST(TestBench, AProgramThatHasEndedIsNotSignalledAgain) {
    REQUIRE_TMUX();
    const TempDir directory;
    ProgramPane pane(directory.path(), "true");
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.status(), "0\n");
    // isOrDescendsFrom refuses any pid of 1 or below outright, so without a real pid here the next
    // check could hold without proving anything.
    EXPECT_GT(pane.pid(), 1);
    // An ended process stays in /proc until its parent reaps it, so this polls instead of looking
    // once.
    EXPECT_TRUE(waitUntil([&] { return !pane.isOfThisPane(pane.pid()); }));
    EXPECT_FALSE(pane.sendSignal(SIGTERM));
}

TEST(TestBench, AChildThatDoesNotGetToItsProgramSaysWhichStepFailed) {
    const struct {
        const char* name;
        ChildSetup setup;
        ChildStep step;
    } cases[] = {
        {"no such program", {.program = "/nonexistent/veldor"}, ChildStep::Exec},
        {"no such directory", {.directory = "/nonexistent/board"}, ChildStep::Directory},
        {"a limit above the hard limit",
         {.limits = {{RLIMIT_NOFILE, RLIM_INFINITY}}},
         ChildStep::Limits},
    };
    for (const auto& c : cases) {
        if (c.step == ChildStep::Limits && ::geteuid() == 0) continue;  // root may raise it
        try {
            ChildProgram child(c.setup);
            ADD_FAILURE() << c.name << ": started as process " << child.pid();
        } catch (const ChildNotStarted& notStarted) {
            // The step is compared as well as the exception type, so that a bad directory reported
            // as a missing program still fails.
            EXPECT_EQ(notStarted.step, c.step) << c.name << ": " << notStarted.what();
        }
    }
}

TEST(TestBench, ATestProcessThatDiesPartWayLeavesNoServerAndNoProgramBehind) {
    REQUIRE_TMUX();
    const TempDir directory;
    // The killed process never removes its temporary directories: they are made in one of this
    // test's, which goes with it.
    const std::string scratch = directory.path() + "/tmp";
    ASSERT_TRUE(std::filesystem::create_directory(scratch));
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // A test process that starts a pane and a child, then is killed part-way.
        ::close(report[0]);
        if (::setenv("TMPDIR", scratch.c_str(), 1) != 0) ::_exit(1);
        try {
            ProgramPane pane(directory.path(), "sleep", "exec \"$1\" 600");
            ChildProgram child({.program = "sleep", .arguments = {"600"}});
            const std::string said = pane.serverName() + " " + std::to_string(pane.pid()) + " " +
                                     std::to_string(child.pid()) + "\n";
            if (::write(report[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) {
                ::_exit(1);
            }
            ::pause();
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(report[1]);
    std::string said;
    char chunk[256];
    for (ssize_t got; (got = ::read(report[0], chunk, sizeof chunk)) > 0;) {
        said.append(chunk, static_cast<std::size_t>(got));
        if (said.find('\n') != std::string::npos) break;
    }
    ::close(report[0]);
    std::istringstream fields(said);
    std::string server;
    pid_t program = 0, child = 0;
    fields >> server >> program >> child;
    ::kill(test, SIGKILL);  // the forked test process: a child of this one, checked above
    ::waitpid(test, nullptr, 0);
    ASSERT_GT(program, 1) << "the forked test did not start its pane: " << said;
    ASSERT_GT(child, 1) << "the forked test did not start its child: " << said;

    EXPECT_TRUE(waitUntil([&] { return isGone(program); }, 20s)) << "the pane's program lives on";
    EXPECT_TRUE(waitUntil([&] { return isGone(child); }, 20s)) << "the child program lives on";
    EXPECT_TRUE(waitUntil(
        [&] {
            return runProcess({"tmux", "-L", server, "has-session"}).status != 0;
        },
        20s))
        << "the tmux server " << server << " lives on";
}

}  // namespace
}  // namespace veldor::testing
