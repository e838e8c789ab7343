#pragma once
// The small board of the tests of what the program writes and opens: five users over four
// conferences (NetA twice, NetB, one without a network), one file area; users 1 to 3 have
// records, queued nowhere. And a text for --apply on it that queues NetA General (conference 1)
// for users 1 and 4.

#include "testing/board_builder.h"

namespace veldor::testing {

inline BoardPlan fiveUserBoard() {
    BoardPlan board;
    board.users = numberedUsers(5);
    board.conferences = twoNetworkConferences();
    board.fileAreaCount = 1;
    for (int u = 1; u <= 3; ++u) board.settings.push_back(emptySettings(4, 1));
    return board;
}

inline constexpr char kQueueNetAGeneral[] = "user\tconference\tqueued\n1\t1\t1\n4\t1\t1\n";

}  // namespace veldor::testing
