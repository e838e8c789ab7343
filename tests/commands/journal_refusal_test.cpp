// C, R and N on a board whose journal could not be written (here: VELDOR.CFG, and so the journal
// beside it, in the data directory) say so where their first question would stand, and go back
// to the screen with nothing written, as they do for a USERS.SUP that may not be written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/keys.h"
#include "testing/board_builder.h"
#include "testing/program_harness.h"

namespace veldor {
namespace {

TEST(JournalRefusal, CommandsThatWriteSayTheJournalMayNotBeWrittenBeforeTheirFirstQuestion) {
    for (const char command : {'c', 'r', 'n'}) {
        SCOPED_TRACE(command);
        testing::BoardPlan plan;
        plan.users = testing::sampleUsers(2);
        plan.conferences = testing::sampleConferences(3);
        plan.settings = {testing::emptySettings(3, 0), testing::emptySettings(3, 0)};
        const testing::BoardDirectory board(plan);
        testing::writeConfig(board.dataPath(), "In the data directory", board.dataPath());
        const auto before = board.settingsBytes();
        testing::ProgramRun run(board.dataPath());
        Screen atTheKeyWait;
        run.backend.pushKey(key::ordinary(command));
        run.backend.pushAction([&] { atTheKeyWait = run.screen(); });
        run.backend.pushKey(key::ordinary('x'));
        EXPECT_EQ(run.start().kind, ProgramEnd::Kind::Normal);
        EXPECT_EQ(atTheKeyWait.rowText(24).rfind(
                      " VELDOR.JNL may not be written (in the data directory). Press a key", 0),
                  0u)
            << atTheKeyWait.rowText(24);
        EXPECT_EQ(board.settingsBytes(), before);
        EXPECT_FALSE(std::filesystem::exists(board.dataFile("VELDOR.JNL")));
    }
}

}  // namespace
}  // namespace veldor
