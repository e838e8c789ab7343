// The screen reads USERS.SUP again at every redraw, by the same walk as at its start: a link of
// the board's user put in the file's place while the screen runs (as root) is refused at the
// next redraw, and the file it leads to is neither read nor written.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/hostile_files.h"
#include "testing/program_harness.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;

TEST(RedrawLinks, AnotherUsersLinkPutInPlaceOfUsersSupIsRefusedAtTheNextRedraw) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a link to another user, and only root can reach "
                        "what that user may not";
    }
    BoardPlan plan;
    plan.users = sampleUsers(2);
    plan.conferences = {{.name = "Main Board", .highMessage = 100}};
    plan.fileAreaCount = 1;
    plan.settings.push_back(emptySettings(1, 1));
    ProgramHarness run(plan);
    ASSERT_TRUE(endsNormally(run.start()));

    const TempDir secrets;
    ::chmod(secrets.path().c_str(), 0700);
    const std::string victim = secrets.path() + "/USERS.SUP";
    const std::string settings = run.board.dataFile("USERS.SUP");
    fs::copy_file(settings, victim);
    const auto before = readWholeFile(victim);
    fs::rename(settings, settings + ".kept");
    ASSERT_EQ(makeForeignLink(victim, settings), "");

    const ProgramEnd end = run.resume(ReEntry::Redraw, Keys().key("c").lines({"0", "y", "7"}));
    EXPECT_EQ(end.kind, ProgramEnd::Kind::Fatal);
    EXPECT_EQ(end.error, ErrorCode::PathFileAccessError);
    EXPECT_EQ(end.file, settings);
    EXPECT_EQ(end.reason.rfind("a symbolic link owned by another user; not followed", 0), 0u)
        << end.reason;
    EXPECT_EQ(readWholeFile(victim), before);
}

}  // namespace
}  // namespace veldor::testing
