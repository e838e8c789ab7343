// The bash completion, run as bash runs it: bash-completion's helpers loaded, COMP_WORDS,
// COMP_CWORD, COMP_LINE and COMP_POINT set for a typed line, the completion function called, and
// what it puts in COMPREPLY read back. The networks come from the built program's --networks.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

const char* const kBashCompletion = "/usr/share/bash-completion/bash_completion";
const std::string kCompletionFile = std::string(VELDOR_SOURCE_DIR) + "/completion/veldor.bash";
const std::string kDemoBoardProgram = std::string(VELDOR_BUILD_DIR) + "/veldor-demo-board";

using Offers = std::set<std::string>;

// The words bash makes of a typed line, for the lines these tests type: blanks outside quotes
// end a word, a backslash keeps the next character in the word, and "=" (one of bash's word
// breaks) is a word of its own. The last word is the one being completed; a line that ends
// in "=" completes that "=".
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    char quote = 0;
    bool afterEquals = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        afterEquals = false;
        if (quote != 0) {
            if (c == quote) quote = 0;
            word += c;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += c;
            word += line[++i];
        } else if (c == '\'' || c == '"') {
            quote = c;
            word += c;
        } else if (c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else if (c == '=') {
            if (!word.empty()) words.push_back(word);
            words.push_back("=");
            word.clear();
            afterEquals = true;
        } else {
            word += c;
        }
    }
    if (!afterEquals) words.push_back(word);
    return words;
}

// What the completion offers at the cursor of `line` (its end, or where a "|" stands), typed in
// `directory`, with `program` as the command's first word.
Offers offersFor(const std::string& directory, std::string line,
                 const std::string& program = VELDOR_BINARY) {
    const std::string script =
        "cd \"$1\" && source \"$2\" && source \"$3\" || exit 99\n"
        "COMP_LINE=$4; COMP_POINT=$5; COMP_CWORD=$6; shift 6\n"
        "COMP_WORDS=(\"$@\")\n"
        "_veldor \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    line = program + line.substr(line.find(' '));
    const std::size_t cursor = std::min(line.find('|'), line.size());
    std::vector<std::string> words = wordsOf(line.substr(0, cursor));
    const std::size_t current = words.size() - 1;
    if (cursor < line.size()) {
        line.erase(cursor, 1);
        // The words after the cursor, the cursor's own word ending at a blank.
        std::vector<std::string> after = wordsOf(line.substr(cursor));
        if (line[cursor] != ' ') {
            words.back() += after.front();
            after.erase(after.begin());
        }
        words.insert(words.end(), after.begin(), after.end());
    }
    words[0] = program;
    std::vector<std::string> argv = {"bash",          "--norc",        "--noprofile",
                                     "-c",            script,          "completion",
                                     directory,       kBashCompletion, kCompletionFile,
                                     line,            std::to_string(cursor),
                                     std::to_string(current)};
    argv.insert(argv.end(), words.begin(), words.end());
    const ProcessResult run = runProcess(argv);
    EXPECT_EQ(run.status, 0) << line;
    Offers offers;
    std::size_t start = 0;
    while (start < run.output.size()) {
        const std::size_t end = run.output.find('\n', start);
        const std::string offer = run.output.substr(start, end - start);
        if (!offer.empty()) offers.insert(offer);
        start = end + 1;
    }
    return offers;
}

class BashCompletion : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!canRun({"bash", "-c", "true"})) GTEST_SKIP() << "bash is not installed";
        if (!std::filesystem::exists(kBashCompletion)) {
            GTEST_SKIP() << "bash-completion is not installed (" << kBashCompletion
                         << " is missing; apt-get install bash-completion)";
        }
    }
};

// Every option the program's --help names, as `veldor --help` prints them.
Offers optionsOfHelp() {
    const ProcessResult help = runProcess({VELDOR_BINARY, "--help"});
    EXPECT_EQ(help.status, 0);
    Offers options;
    const std::regex option("(^|[^-[:alnum:]])(--[a-z][-a-z]*|-[a-zA-Z])\\b");
    for (std::sregex_iterator it(help.output.begin(), help.output.end(), option), end; it != end;
         ++it) {
        options.insert((*it)[2]);
    }
    return options;
}

TEST_F(BashCompletion, OffersEveryOptionOfTheHelpAndNoOther) {
    TempDir dir;
    Offers everyOption = optionsOfHelp();
    ASSERT_TRUE(everyOption.contains("--network")) << "the help names no options";
    Offers longOptions;
    std::copy_if(everyOption.begin(), everyOption.end(),
                 std::inserter(longOptions, longOptions.end()),
                 [](const std::string& option) { return option.starts_with("--"); });
    EXPECT_EQ(offersFor(dir.path(), "veldor "), longOptions);
    EXPECT_EQ(offersFor(dir.path(), "veldor -"), everyOption);
}

TEST_F(BashCompletion, CompletesOptionsByTheirBeginningAndOffersNoneTwice) {
    TempDir dir;
    const struct {
        std::string line;
        Offers offers;
    } cases[] = {
        {"veldor --of", {"--off", "--offset"}},
        {"veldor --us", {"--users"}},
        {"veldor --dry-run --d", {}},
        {"veldor --on --o", {"--off", "--offset"}},
        {"veldor --users=5 --us", {}},
        {"veldor --bogus", {}},
        // Nothing takes an operand, and after "--" nothing is an option.
        {"veldor -- --o", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(offersFor(dir.path(), c.line), c.offers) << c.line;
}

// --users and --offset take what only the operator knows; --config and --apply take files.
TEST_F(BashCompletion, LeavesValuesToTheOperatorAndCompletesFileNames) {
    TempDir dir;
    writeWholeFile(dir.path() + "/VELDOR.CFG", std::string("Board\nboard/\n"));
    writeWholeFile(dir.path() + "/before.tsv", std::string("user\tconference\n"));
    std::filesystem::create_directory(dir.path() + "/board");
    const struct {
        std::string line;
        Offers offers;
    } cases[] = {
        {"veldor --users ", {}},
        {"veldor --users=", {}},
        {"veldor --offset ", {}},
        {"veldor --config ", {"VELDOR.CFG", "before.tsv", "board"}},
        {"veldor --config V", {"VELDOR.CFG"}},
        {"veldor --config=b", {"before.tsv", "board"}},
        {"veldor --apply be", {"before.tsv"}},
    };
    for (const auto& c : cases) EXPECT_EQ(offersFor(dir.path(), c.line), c.offers) << c.line;
}

TEST_F(BashCompletion, OffersTheNetworksOfTheDemoBoardInTheCurrentDirectory) {
    TempDir dir;
    const std::string demo = dir.path() + "/demo";
    ASSERT_EQ(runProcess({kDemoBoardProgram, demo}).status, 0);
    const struct {
        std::string line;
        Offers offers;
    } cases[] = {
        {"veldor --network ", {"Local", "AmberNet", "HarborLink", "NorthStarRelay"}},
        {"veldor --network N", {"NorthStarRelay"}},
        {"veldor --network=H", {"HarborLink"}},
        {"veldor --network \"Am", {"AmberNet"}},
        // Letter case counts in a network's name.
        {"veldor --network amber", {}},
        {"veldor --on --network L", {"Local"}},
    };
    for (const auto& c : cases) EXPECT_EQ(offersFor(demo, c.line), c.offers) << c.line;
    // Elsewhere, with no VELDOR.CFG, there is no board to ask.
    EXPECT_EQ(offersFor(dir.path(), "veldor --network "), Offers{});
}

// --config's board, wherever on the line it is given, in either form, and quoted as the shell
// takes it; network names with spaces and with glyphs beyond ASCII come whole. Asking for them
// writes nothing, and nothing on the line is run.
TEST_F(BashCompletion, OffersTheNetworksOfTheConfiguredBoardAndChangesNothing) {
    TempDir dir;
    const std::string root = dir.path() + "/main board";
    std::filesystem::create_directories(root + "/data");
    BoardPlan board;
    board.users = {{.name = "Edwin Marlowe"}};
    board.conferences = {{.name = "Main"},
                         {.name = "Amber chat", .networkFlag = 1, .networkName = "Amber Net"},
                         {.name = "Amber news", .networkFlag = 1, .networkName = "AmberNet"},
                         {.name = "Nord", .networkFlag = 1, .networkName = "R\x82seau Nord"}};
    board.fileAreaCount = 2;
    board.writeSettingsFile = false;
    writeBoardFiles(board, root + "/data/");
    writeConfig(root, "Main board", root + "/data/");
    const FileTree before = treeOf(dir.path());

    const Offers every = {"Local", "Amber Net", "AmberNet", "R\xc3\xa9seau Nord"};
    const struct {
        std::string line;
        Offers offers;
    } cases[] = {
        {"veldor --config main\\ board/VELDOR.CFG --network ", every},
        {"veldor --config 'main board/VELDOR.CFG' --network Amber", {"Amber Net", "AmberNet"}},
        {"veldor --config=\"main board/veldor.cfg\" --network Amber\\ ", {"Amber Net"}},
        {"veldor --network R| --config main\\ board/VELDOR.CFG", {"R\xc3\xa9seau Nord"}},
        {"veldor --network| --config main\\ board/VELDOR.CFG", {"--network", "--networks"}},
        {"veldor --report --config main\\ board/VELDOR.CFG --network R", {"R\xc3\xa9seau Nord"}},
        {"veldor --config '$(touch ran)' --network ", {}},
        {"veldor --config \"$(touch ran)\" --network ", {}},
        {"veldor --config `touch\\ ran` --network ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(offersFor(dir.path(), c.line), c.offers) << c.line;
    EXPECT_EQ(treeListing(treeOf(dir.path())), treeListing(before));
    EXPECT_TRUE(treeOf(dir.path()) == before) << "a file's bytes changed";
}

// The networks come from the program named on the line, as the shell would find it.
TEST_F(BashCompletion, AsksTheProgramTheLineNames) {
    TempDir dir;
    const std::string demo = dir.path() + "/demo";
    ASSERT_EQ(runProcess({kDemoBoardProgram, demo}).status, 0);
    const std::string bin = dir.path() + "/bin dir";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(VELDOR_BINARY, bin + "/veldor");
    std::string quoted = bin + "/veldor";
    quoted.replace(quoted.find(' '), 1, "\\ ");
    EXPECT_EQ(offersFor(demo, "veldor --network Amb", quoted), Offers{"AmberNet"});
    EXPECT_EQ(offersFor(demo, "veldor --network Amb", dir.path() + "/no/veldor"), Offers{});
}

}  // namespace
}  // namespace veldor::testing
