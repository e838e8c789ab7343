// The set-up tools a newcomer meets, run as the Makefile runs them: tools/install-deps as an
// ordinary user on a machine without sudo, and tools/skipped-tests on a test log.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/program_child.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;

const std::string kTools = std::string(VELDOR_SOURCE_DIR) + "/tools";

// A directory of every program on the usual PATH but sudo, and a copy of the tool, both where
// any user may reach them (the clone may lie in a private home directory). On a bare machine,
// dpkg knows no package as installed, so the tool names every one it would install.
enum class Packages { AsInstalled, NoneInstalled };
struct MachineWithoutSudo {
    explicit MachineWithoutSudo(Packages packages = Packages::AsInstalled) {
        fs::create_directory(bin());
        if (packages == Packages::NoneInstalled) {
            writeWholeFile(bin() + "/dpkg", "#!/bin/sh\nexit 1\n");
            fs::permissions(bin() + "/dpkg", fs::perms(0755));
        }
        for (const char* directory : {"/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(directory, error)) {
                const std::string name = entry.path().filename().string();
                if (name == "sudo" || fs::exists(fs::symlink_status(bin() + "/" + name))) continue;
                fs::create_symlink(entry.path(), bin() + "/" + name);
            }
        }
        fs::copy_file(kTools + "/install-deps", tool());
        fs::permissions(dir.path(), fs::perms(0755));
        fs::permissions(bin(), fs::perms(0755));
        fs::permissions(tool(), fs::perms(0755));
    }
    std::string bin() const { return dir.path() + "/bin"; }
    std::string tool() const { return dir.path() + "/install-deps"; }
    TempDir dir;
};

TEST(InstallDeps, WithoutSudoAndNotRootSaysWhichLineToRunAsRootAndFails) {
    const MachineWithoutSudo machine;
    struct Case {
        std::vector<std::string> arguments;
        std::string missing;  // what the line must install, at least
    };
    // The made-up package counts as missing whatever the machine has installed, so both cases get
    // as far as needing root.
    const Case cases[] = {
        {{"veldor-no-such-package"}, "veldor-no-such-package"},
        {{"--program", "veldor-no-such-package"}, "veldor-no-such-package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        // env sets PATH first and then looks up sh in it, so the shell and the commands the script
        // calls by name come from bin(), where there is no sudo.
        std::vector<std::string> arguments = {"PATH=" + machine.bin(), "sh", machine.tool()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ChildRun run;
        try {
            run = runToEnd({.program = "/usr/bin/env",
                            .directory = machine.dir.path(),
                            .arguments = arguments,
                            .asOrdinaryUser = true});
        } catch (const ChildNotStarted& notStarted) {
            // A child that never started tells nothing about the script. The skip leaves the whole
            // test, so any later case is not tried either.
            GTEST_SKIP() << notStarted.what();
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "") << "nothing was installed";
        EXPECT_NE(run.errors.find("needs root, and sudo is not here; run as root:\n"),
                  std::string::npos)
            << run.errors;
        // Must be found before going on, because the next search starts at this position: a
        // package named only earlier in the message does not count.
        const std::size_t line = run.errors.find("    apt-get update && apt-get install -y ");
        ASSERT_NE(line, std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.missing, line), std::string::npos) << run.errors;
        // --program asks for the compiler and the build tools alone.
        if (c.arguments.front() == "--program") {
            EXPECT_EQ(run.errors.find("libgtest-dev"), std::string::npos) << run.errors;
            EXPECT_EQ(run.errors.find("tmux"), std::string::npos) << run.errors;
        }
    }
}

// On a bare machine the line names every package of the build and the tests, bash-completion
// for the completion's tests and dosbox and nasm for the DOS program's among them; --program
// names the compiler and the build tools alone.
TEST(InstallDeps, OnABareMachineNamesEveryPackageTheTestsNeed) {
    const MachineWithoutSudo machine(Packages::NoneInstalled);
    struct Case {
        std::vector<std::string> arguments;
        std::string packages;
    };
    const Case cases[] = {
        {{}, "g++ cmake make libgtest-dev libbenchmark-dev tmux bash-completion dosbox nasm"},
        {{"--program"}, "g++ cmake make"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "no argument" : c.arguments.front());
        std::vector<std::string> arguments = {"PATH=" + machine.bin(), "sh", machine.tool()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ChildRun run;
        try {
            run = runToEnd({.program = "/usr/bin/env",
                            .directory = machine.dir.path(),
                            .arguments = arguments,
                            .asOrdinaryUser = true});
        } catch (const ChildNotStarted& notStarted) {
            GTEST_SKIP() << notStarted.what();
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("    apt-get update && apt-get install -y " + c.packages + "\n"),
                  std::string::npos)
            << run.errors;
    }
}

TEST(SkippedTests, ListsEachSkippedTestWithItsReason) {
    const TempDir dir;
    const std::string log = dir.path() + "/LastTest.log";
    // Four lines bear the SKIPPED mark but only two tests were skipped: the closing summary
    // repeats them and must not be counted. One reason spans two lines, and one test fails without
    // being skipped.
    writeWholeFile(log, std::string("[ RUN      ] Screen.Draws\n"
                                    "[       OK ] Screen.Draws (3 ms)\n"
                                    "[ RUN      ] Tmux.Pane\n"
                                    "/src/tests/x_test.cpp:12: Skipped\n"
                                    "tmux is not installed here\n"
                                    "[  SKIPPED ] Tmux.Pane (0 ms)\n"
                                    "[ RUN      ] Limits.Mount\n"
                                    "/src/tests/y_test.cpp:40: Skipped\n"
                                    "only the file size limits were tried:\n"
                                    "this user may not mount a tmpfs\n"
                                    "[  SKIPPED ] Limits.Mount (1 ms)\n"
                                    "[ RUN      ] Other.Fails\n"
                                    "[  FAILED  ] Other.Fails (1 ms)\n"
                                    "[  SKIPPED ] 2 tests, listed below:\n"
                                    "[  SKIPPED ] Tmux.Pane\n"));
    const ProcessResult listed = runProcess({"sh", kTools + "/skipped-tests", log});
    // The failed test in the log does not make the tool fail.
    EXPECT_EQ(listed.status, 0);
    // A reason of several lines is joined with spaces into one, and the source position before it
    // is left out.
    EXPECT_EQ(listed.output,
              "2 tests were skipped:\n"
              "  Tmux.Pane: tmux is not installed here\n"
              "  Limits.Mount: only the file size limits were tried: this user may not mount a "
              "tmpfs\n");

    // The same path now holds a log without skips, which gets a sentence of its own rather than a
    // count of 0.
    writeWholeFile(log,
                   std::string("[ RUN      ] Screen.Draws\n[       OK ] Screen.Draws (3 ms)\n"));
    EXPECT_EQ(runProcess({"sh", kTools + "/skipped-tests", log}).output, "No test was skipped.\n");
}

}  // namespace
}  // namespace veldor::testing
