// The address of a failing step names the step, not the directory the code was built in.

#include "system/program_end.h"

#include <gtest/gtest.h>

namespace veldor {
namespace {

TEST(StepAddress, IsTheSameWhereverTheCodeWasClonedAndDiffersByFileAndLine) {
    const StepLocation here{"/home/sysop/veldor/src/board/open_board.cpp", 40};
    EXPECT_EQ(stepAddress(here), stepAddress({"/tmp/build dir/x/src/board/open_board.cpp", 40}));
    EXPECT_EQ(stepAddress(here), stepAddress({"src/board/open_board.cpp", 40}));
    // A folder named src above the clone does not decide: the last one does.
    EXPECT_EQ(stepAddress(here), stepAddress({"/src/veldor/src/board/open_board.cpp", 40}));
    EXPECT_NE(stepAddress(here), stepAddress({"/home/sysop/veldor/src/board/open_board.cpp", 41}));
    EXPECT_NE(stepAddress(here), stepAddress({"/home/sysop/veldor/src/board/board.cpp", 40}));
    // A name that is no part of the tree, such as "mysrc/", is hashed whole from the last "src/".
    EXPECT_NE(stepAddress({"a/mysrc/x.cpp", 1}), stepAddress({"b/mysrc/x.cpp", 1}));
}

}  // namespace
}  // namespace veldor
