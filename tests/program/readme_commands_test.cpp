// Every command the README shows runs as written. The commands are read from the README's code
// blocks, so a README that changes to a command that does not run fails here: each line of a
// block that begins with "$ " is a command, the lines after it, up to the next command, what it
// prints. Each block runs on a fresh demo board set up as the README's real board is (an absolute
// line 2 naming its data directory), in that board's directory, one shell for each command, as an
// ordinary user, with `veldor` on the PATH.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/program_child.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;

struct ShownCommand {
    int line = 0;  // in the README, from 1
    std::string command;
    std::vector<std::string> output;  // its lines as shown, empty ones left out
};
using Block = std::vector<ShownCommand>;

std::vector<Block> readmeBlocks() {
    std::ifstream readme(std::string(VELDOR_SOURCE_DIR) + "/README.md");
    EXPECT_TRUE(readme) << "README.md is missing";
    std::vector<Block> blocks;
    bool inBlock = false;
    int number = 0;
    for (std::string line; std::getline(readme, line);) {
        ++number;
        if (line.starts_with("```")) {
            inBlock = !inBlock;
            if (inBlock) blocks.emplace_back();
            continue;
        }
        if (!inBlock) continue;
        Block& block = blocks.back();
        if (line.starts_with("$ ")) {
            block.push_back({number, line.substr(2), {}});
        } else if (!block.empty() && !line.empty()) {
            block.back().output.push_back(line);
        }
    }
    std::erase_if(blocks, [](const Block& block) { return block.empty(); });
    return blocks;
}

// The commands not run here, each with the reason.
struct NotRun {
    const char* command;
    const char* reason;
};
const NotRun kNotRun[] = {
    {"make run",
     "builds into the clone's own build/ and starts the screen there; the demo-board "
     "tests run that board and this test runs its commands"},
    {"make test", "is the run this test is part of"},
    {"make check", "runs make test, which this test is part of, and CI's builds besides"},
    {"make deb", "builds into the clone's own build-deb/; the package test packs one elsewhere"},
    {"sudo dpkg -i build-deb/veldor_*.deb", "installs into the system as root"},
};

// The words that stand for the machine of a real board, each with what it becomes here.
struct Stand {
    std::string word;
    std::string here;
};

std::string replaced(std::string text, const std::vector<Stand>& stands) {
    for (const Stand& stand : stands) {
        for (std::size_t at = 0; (at = text.find(stand.word, at)) != std::string::npos;) {
            text.replace(at, stand.word.size(), stand.here);
            at += stand.here.size();
        }
    }
    return text;
}

// The lines of an output as the README shows them: without CR line ends and empty lines, and
// with the error report's address, which names the failing step of the build at hand, as one
// the README may show.
std::vector<std::string> shownLines(const std::string& output) {
    static const std::regex address(" at address [0-9A-F]{4}:[0-9A-F]{4}$");
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty())
            lines.push_back(std::regex_replace(line, address, " at address XXXX:XXXX"));
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A directory the test owns that an ordinary user may enter, holding a copy of the program and
// the README's real board: /srv/bbs with VELDOR.CFG and the data directory data/.
struct ReadmeMachine {
    ReadmeMachine() {
        fs::permissions(dir.path(), fs::perms(0755));
        fs::create_directories(bin());
        fs::copy_file(VELDOR_BINARY, bin() + "/veldor");
        const std::string demo = dir.path() + "/demo";
        const ProcessResult written =
            runProcess({std::string(VELDOR_BUILD_DIR) + "/veldor-demo-board", demo});
        EXPECT_EQ(written.status, 0) << written.output;
        fs::create_directories(board());
        fs::rename(demo + "/board", board() + "/data");
        writeWholeFile(board() + "/VELDOR.CFG", "Main board\n" + board() + "/data/\n");
        if (::geteuid() == 0) {
            for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
                EXPECT_EQ(::chown(entry.path().c_str(), kOrdinaryUserId, kOrdinaryGroupId), 0);
            }
        }
    }
    std::string bin() const { return dir.path() + "/bin"; }
    std::string board() const { return dir.path() + "/srv/bbs"; }
    std::vector<Stand> stands() const {
        // The board here belongs to the user who runs the test, as a real one to its own user,
        // so what runs as the board's user runs as that user.
        return {{"sudo -u bbs ", ""}, {"/srv/bbs", board()}};
    }
    TempDir dir;
};

TEST(ReadmeCommands, EveryCommandShownRunsAsWrittenOnTheDemoBoard) {
    const std::vector<Block> blocks = readmeBlocks();
    ASSERT_FALSE(blocks.empty()) << "no command found in the README's code blocks";
    int run = 0;
    for (const Block& block : blocks) {
        const ReadmeMachine machine;
        for (const ShownCommand& shown : block) {
            SCOPED_TRACE("README.md:" + std::to_string(shown.line) + ": " + shown.command);
            bool skipped = false;
            for (const NotRun& notRun : kNotRun)
                skipped = skipped || shown.command == notRun.command;
            if (skipped) continue;
            const std::string command = replaced(shown.command, machine.stands());
            ChildRun result;
            try {
                result = runToEnd({.program = "/bin/sh",
                                   .directory = machine.board(),
                                   .arguments = {"-c", "exec 2>&1; PATH='" + machine.bin() +
                                                           "':$PATH; " + command},
                                   .asOrdinaryUser = true},
                                  std::chrono::seconds(120));
            } catch (const ChildNotStarted& notStarted) {
                GTEST_SKIP() << notStarted.what();
            }
            ASSERT_TRUE(result.ended) << command << " did not end";
            const std::vector<std::string> expected =
                shownLines(replaced(joined(shown.output), machine.stands()));
            EXPECT_EQ(joined(shownLines(result.output)), joined(expected)) << command;
            // A command shown without output is one that succeeds.
            if (expected.empty()) {
                EXPECT_EQ(result.status, 0) << command;
            }
            ++run;
        }
    }
    EXPECT_GT(run, 0) << "every command the README shows is on the list of those not run";
}

// A command the test leaves out must still be in the README, or the list has gone stale.
TEST(ReadmeCommands, EachCommandLeftOutIsStillShown) {
    const std::vector<Block> blocks = readmeBlocks();
    for (const NotRun& notRun : kNotRun) {
        bool shown = false;
        for (const Block& block : blocks) {
            for (const ShownCommand& command : block)
                shown = shown || command.command == notRun.command;
        }
        EXPECT_TRUE(shown) << "the README no longer shows '" << notRun.command
                           << "'; take it off the list of commands not run";
    }
}

}  // namespace
}  // namespace veldor::testing
