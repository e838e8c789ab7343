#pragma once
// The board of every kind of value that the tests of the modes for scripts change and take back:
// the extremes of each field of an entry, a settings file that ends inside a record, users
// without one.
//
// Header-only, like tmux_session.h, so that any *_test.cpp of this directory can include it.

#include <cstdint>
#include <limits>
#include <vector>

#include "data/settings.h"
#include "testing/board_builder.h"

namespace veldor::testing {

namespace every_value {
inline constexpr std::int64_t kUsers = 6;
inline constexpr std::int64_t kConferences = 4;
inline constexpr std::int64_t kFileAreas = 2;
inline constexpr std::int16_t kMin16 = std::numeric_limits<std::int16_t>::min();
inline constexpr std::int16_t kMax16 = std::numeric_limits<std::int16_t>::max();
inline constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
}  // namespace every_value

// Six users over four conferences (0 Local, 1 and 2 NetA, 2 private, 3 NetB) and two file
// areas. Users 1 to 3 hold every kind of value, the extremes of each field among them; the file
// ends inside user 4's record; users 5 and 6 have none.
inline BoardPlan everyValueBoard() {
    using namespace every_value;
    BoardPlan board;
    board.users = numberedUsers(kUsers, "");
    board.conferences = twoNetworkConferences();
    board.fileAreaCount = kFileAreas;
    const std::vector<std::vector<ConferenceEntry>> values = {
        {{kMin16, kMax16, kMin32, kMax16},
         {kMax16, kMin16, kMax32, kMin16},
         {1, 1, 0, -1},
         {-1, -1, -1, 0}},
        {{0, 0, 16777217, 5}, {2, 0, -7, 0}, {0, 7, 1, 1}, {1, 0, 299, -2}},
        {{1, 0, 100, 0}, {0, 0, 0, 0}, {0, 1, 70, 0}, {5, 3, 2147483000, 9}},
        {{3, 3, 3, 3}, {4, 4, 4, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t u = 0; u < values.size(); ++u) {
        UserSettings settings = emptySettings(kConferences, kFileAreas);
        for (std::int64_t c = 1; c <= kConferences; ++c) settings.entry(c) = values[u][c - 1];
        settings.fileAreaWords = {static_cast<std::int16_t>(-32768 + u), 77};
        const auto record = encodeSettings(settings);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    // User 4's record stops after its second entry.
    bytes.resize(bytes.size() - 2 * kConferenceEntryLength - 2 * kFileAreaEntryLength);
    board.rawSettings = bytes;
    return board;
}

// The settings of every user of the board, as USERS.SUP holds them.
inline std::vector<UserSettings> everyUser(const BoardDirectory& board) {
    std::vector<UserSettings> users;
    for (std::int64_t u = 1; u <= every_value::kUsers; ++u) users.push_back(board.settingsOf(u));
    return users;
}

}  // namespace veldor::testing
