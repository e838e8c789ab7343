// Boards whose files carry other letter cases, as a DOS emulator on Linux leaves them: a board
// that made its own files has them in lower case, one copied by hand may have any mix. Each
// runs exactly as the upper-case board does: the same screens after every step, the same bytes
// in every file afterwards, and no file beside the board's own (USERS.SUP, when the run creates
// it, in the case of the board's USERS.DAT).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/program_harness.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;

BoardPlan namesBoard(bool withSettingsFile) {
    BoardPlan plan;
    plan.users = sampleUsers(3);
    plan.conferences = {
        {.name = "Main Board", .highMessage = 100},
        {.name = "Sysop Lounge", .isPrivate = 1, .highMessage = 500},
        {.name = "Echo One", .networkFlag = 1, .networkName = "NetA", .highMessage = 50},
        {.name = "Echo Two",
         .networkFlag = 1,
         .isPrivate = 1,
         .networkName = "NetA",
         .highMessage = 70},
    };
    plan.fileAreaCount = 2;
    UserSettings first = emptySettings(4, 2);
    first.entry(2) = {1, 1, 400, -3};
    first.fileAreaWords = {7, -8};
    UserSettings second = emptySettings(4, 2);
    second.entry(3) = {0, 0, 12, 99};
    plan.settings = {first, second};
    plan.writeSettingsFile = withSettingsFile;
    return plan;
}

// Three steps that read and write USERS.SUP every way the commands do: a Conference change on
// user 1, a Network pass on user 2, a Repair of user 2 and a look at user 3.
std::vector<Keys> steps() {
    return {
        Keys().key("c").lines({"0", "y", "5"}),
        Keys().down().key("n").lines({"2", "n", "3", "y"}),
        Keys().key("r").line("Y").down(),
    };
}

struct Outcome {
    std::vector<Screen> screens;                             // after each step
    std::map<std::string, std::vector<std::uint8_t>> files;  // by upper-case name
    std::vector<std::string> names;  // the board directory's entries, sorted
};

std::string upper(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Runs the steps on the board after giving its files the names in `renames` (upper-case name
// to the name it gets; VELDOR.CFG lies in the root, the others in the data directory).
Outcome runWithNames(bool withSettingsFile, const std::map<std::string, std::string>& renames) {
    ProgramHarness run(namesBoard(withSettingsFile));
    for (const auto& [from, to] : renames) {
        const std::string directory =
            from == "VELDOR.CFG" ? run.board.root() + "/" : run.board.dataPath();
        if (fs::exists(directory + from)) fs::rename(directory + from, directory + to);
    }
    Outcome outcome;
    const auto keys = steps();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const ProgramEnd end = i == 0 ? run.start(keys[i]) : run.resume(ReEntry::Redraw, keys[i]);
        EXPECT_TRUE(endsNormally(end)) << "step " << i + 1;
        outcome.screens.push_back(run.screen());
    }
    for (const auto& entry : fs::directory_iterator(run.board.dataPath())) {
        const std::string name = entry.path().filename().string();
        outcome.names.push_back(name);
        outcome.files[upper(name)] = readWholeFile(entry.path().string());
    }
    std::sort(outcome.names.begin(), outcome.names.end());
    return outcome;
}

TEST(BoardNames, BoardsInLowerAndMixedCaseRunAsTheUpperCaseBoardDoes) {
    struct Case {
        const char* what;
        bool withSettingsFile;
        std::map<std::string, std::string> renames;
        std::vector<std::string> names;  // the data directory afterwards
    };
    const std::map<std::string, std::string> lower = {{"VELDOR.CFG", "veldor.cfg"},
                                                      {"USERS.DAT", "users.dat"},
                                                      {"MCONF.DAT", "mconf.dat"},
                                                      {"FAREA.DAT", "farea.dat"},
                                                      {"USERS.SUP", "users.sup"}};
    const std::map<std::string, std::string> mixed = {{"VELDOR.CFG", "Veldor.Cfg"},
                                                      {"USERS.DAT", "Users.Dat"},
                                                      {"MCONF.DAT", "mconf.DAT"},
                                                      {"FAREA.DAT", "FArea.dat"},
                                                      {"USERS.SUP", "USERS.sup"}};
    const Case cases[] = {
        {"lower case", true, lower, {"farea.dat", "mconf.dat", "users.dat", "users.sup"}},
        {"lower case, USERS.SUP created",
         false,
         lower,
         {"farea.dat", "mconf.dat", "users.dat", "users.sup"}},
        {"mixed case", true, mixed, {"FArea.dat", "USERS.sup", "Users.Dat", "mconf.DAT"}},
        {"mixed case, USERS.SUP created",
         false,
         mixed,
         {"FArea.dat", "Users.Dat", "Users.Sup", "mconf.DAT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome expected = runWithNames(c.withSettingsFile, {});
        const Outcome outcome = runWithNames(c.withSettingsFile, c.renames);
        ASSERT_EQ(outcome.screens.size(), expected.screens.size());
        for (std::size_t i = 0; i < expected.screens.size(); ++i) {
            EXPECT_TRUE(outcome.screens[i] == expected.screens[i])
                << "the screen after step " << i + 1;
        }
        EXPECT_EQ(outcome.files, expected.files);
        EXPECT_EQ(outcome.names, c.names);
    }
}

}  // namespace
}  // namespace veldor::testing
