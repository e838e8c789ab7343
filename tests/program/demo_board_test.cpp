// veldor-demo-board: the board it writes starts the tool from its own directory, is the same on
// every run, and nothing that already exists is ever overwritten.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "data/host_records.h"
#include "program/tmux_session.h"
#include "session/session.h"
#include "system/program_end.h"
#include "testing/board_builder.h"
#include "testing/program_harness.h"

namespace veldor::testing {
namespace {

const std::string kDemoBoardProgram = std::string(VELDOR_BUILD_DIR) + "/veldor-demo-board";
// Relative to the directory handed to the program. The sameness and refusal tests both loop over
// this list, so a file missing from it is checked by neither.
const char* const kBoardFiles[] = {"VELDOR.CFG", "board/USERS.DAT", "board/MCONF.DAT",
                                   "board/FAREA.DAT", "board/USERS.SUP"};

// Keeps the exit status alone; a test that needs the printed text calls runProcess itself.
int writeDemoBoard(const std::string& directory) {
    return runProcess({kDemoBoardProgram, directory}).status;
}

TEST(DemoBoard, StartsTheToolFromItsDirectoryWithSomeUsersStillWithoutSettings) {
    TempDir dir;
    const std::string root = dir.path() + "/demo";
    ASSERT_EQ(writeDemoBoard(root), 0);

    ProgramRun run(root);
    run.startUp();
    const Session& session = run.session;
    EXPECT_EQ(session.dataPath, "board/");
    EXPECT_EQ(session.userCount, 120);
    EXPECT_EQ(session.conferenceCount, 40);
    const auto settings = readWholeFile(root + "/board/USERS.SUP");
    const auto recordLength = session.settingsLayout().recordLength();
    ASSERT_GT(recordLength, 0);
    EXPECT_EQ(static_cast<std::int64_t>(settings.size()) % recordLength, 0);
    EXPECT_LT(static_cast<std::int64_t>(settings.size()) / recordLength, session.userCount);
}

// The closing hint is a command that works from any directory, veldor not being on the PATH.
TEST(DemoBoard, NamesACommandThatStartsTheToolFromAnywhere) {
    TempDir dir;
    // The space and the apostrophe would split or unbalance the shell command below if the program
    // printed the path unquoted.
    const std::string root = dir.path() + "/it's a demo";
    const ProcessResult written = runProcess({kDemoBoardProgram, root});
    ASSERT_EQ(written.status, 0);
    const std::string lead = "demo board written; to start veldor on it: ";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It must hold before the substr below cuts the lead off.
    ASSERT_EQ(written.output.rfind(lead, 0), 0u) << written.output;
    ASSERT_EQ(written.output.back(), '\n') << written.output;
    // What remains once the lead and the final line feed are cut off.
    const std::string command =
        written.output.substr(lead.size(), written.output.size() - lead.size() - 1);
    // Run from elsewhere, with a PATH that holds no veldor, it reaches the program in the
    // board's directory.
    const ProcessResult run = runProcess(
        {"/bin/sh", "-c", "cd / && PATH=/usr/bin:/bin && " + command + " --version && pwd"});
    EXPECT_EQ(run.status, 0) << command;
    // pwd runs last in the same shell, so its line shows that the printed command itself changed
    // into the board's directory.
    EXPECT_EQ(run.output, versionText() + std::filesystem::canonical(root).string() + "\n")
        << command;
}

TEST(DemoBoard, IsTheSameOnEveryRun) {
    TempDir dir;
    ASSERT_EQ(writeDemoBoard(dir.path() + "/one"), 0);
    ASSERT_EQ(writeDemoBoard(dir.path() + "/two"), 0);
    for (const char* file : kBoardFiles) {
        EXPECT_EQ(readWholeFile(dir.path() + "/one/" + file),
                  readWholeFile(dir.path() + "/two/" + file))
            << file;
    }
}

TEST(DemoBoard, RefusesToWriteWhereAnyBoardFileExistsAndLeavesItAlone) {
    // Each file in turn is the only one present. With just USERS.SUP there, a program that checked
    // each file right before writing it could leave the earlier ones behind.
    for (const char* existing : kBoardFiles) {
        TempDir dir;
        std::filesystem::create_directories(dir.path() + "/board");
        writeWholeFile(dir.path() + "/" + existing, std::string("the operator's own"));
        // Not an ASSERT: the files are examined even when the status is wrong.
        EXPECT_NE(writeDemoBoard(dir.path()), 0) << existing;
        for (const char* file : kBoardFiles) {
            const std::string path = dir.path() + "/" + file;
            if (std::string(file) == existing) {
                const auto bytes = readWholeFile(path);
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the operator's own");
            } else {
                EXPECT_FALSE(std::filesystem::exists(path))
                    << file << " written beside " << existing;
            }
        }
    }
}

// --help prints the usage and writes nothing; an option it does not know, a missing DIR or a
// second one is refused with status 2, and nothing is written either, not even a directory
// named after the option.
TEST(DemoBoard, HelpPrintsTheUsageAndAnyOtherOptionIsRefusedWritingNothing) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string errors;  // "" for none
    };
    const std::string see = " (see 'veldor-demo-board --help')\n";
    const Case cases[] = {
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"demo", "--help"}, 0, ""},
        {{"--bogus"}, 2, "veldor-demo-board: unknown option '--bogus'" + see},
        {{"-x", "demo"}, 2, "veldor-demo-board: unknown option '-x'" + see},
        {{"--a\nb"}, 2, "veldor-demo-board: unknown option $'--a\\nb'" + see},
        {{}, 2, "veldor-demo-board: DIR, the directory to write the board into, is missing" + see},
        {{"demo", "other"}, 2, "veldor-demo-board: unexpected argument 'other'" + see},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        TempDir dir;
        const ChildRun run = runToEnd(
            {.program = kDemoBoardProgram, .directory = dir.path(), .arguments = c.arguments});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.errors, c.errors);
        if (c.status == 0) {
            EXPECT_EQ(run.output.rfind("usage: veldor-demo-board DIR\n", 0), 0u) << run.output;
        } else {
            EXPECT_EQ(run.output, "");
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    // After "--", a DIR that begins with a dash is a DIR.
    TempDir dir;
    const ChildRun dashed = runToEnd(
        {.program = kDemoBoardProgram, .directory = dir.path(), .arguments = {"--", "-d"}});
    EXPECT_EQ(dashed.status, 0) << dashed.errors;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/-d/VELDOR.CFG"));
}

}  // namespace
}  // namespace veldor::testing
