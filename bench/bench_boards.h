#pragma once
// Boards the benchmarks, the whole-process comparison and veldor-large-board share.

#include <cstddef>
#include <cstdint>
#include <string>

#include "testing/board_builder.h"

namespace veldor::bench {

// "Caller Number 1" upwards.
inline std::string callerName(std::int64_t number) {
    return "Caller Number " + std::to_string(number);
}

// A board for the Network pass: every conference in the one network "InterLinkNet", each fifth
// private, 20 file areas; two users with records of zeros.
inline testing::BoardPlan networkPassBoard(std::int64_t conferences) {
    testing::BoardPlan plan;
    plan.users = {{callerName(1), "01-01-96"}, {callerName(2), "01-01-96"}};
    for (std::int64_t c = 1; c <= conferences; ++c) {
        plan.conferences.push_back({.name = "Echo area number " + std::to_string(c),
                                    .networkFlag = 1,
                                    .isPrivate = static_cast<std::int16_t>(c % 5 == 0),
                                    .networkName = "InterLinkNet",
                                    .highMessage = static_cast<std::int32_t>(c * 97)});
    }
    plan.fileAreaCount = 20;
    plan.settings.assign(2, testing::emptySettings(conferences, 20));
    return plan;
}

// A board for the command line's network change: `users` users over `conferences` conferences
// all in the network "InterLinkNet" as for the Network pass, no file areas, every user's record
// in USERS.SUP zero.
inline testing::BoardPlan networkBatchBoard(std::int64_t users, std::int64_t conferences) {
    testing::BoardPlan plan = networkPassBoard(conferences);
    plan.users.clear();
    for (std::int64_t u = 1; u <= users; ++u) plan.users.push_back({callerName(u), "01-01-96"});
    plan.fileAreaCount = 0;
    plan.settings.assign(static_cast<std::size_t>(users), testing::emptySettings(conferences, 0));
    return plan;
}

// A board of any size to measure the whole program on: `users` users "Caller Number 1" upwards,
// all dated 12-24-95; `conferences` conferences "Conference 1" upwards, two of every three in
// a network (FidoNet, InterLinkNet), every seventh private, the highest message 13 times the
// number; 10 file areas; the first `usersWithRecords` users with records of zeros in USERS.SUP,
// the rest none yet.
inline testing::BoardPlan largeBoard(std::int64_t conferences, std::int64_t users,
                                     std::int64_t usersWithRecords) {
    testing::BoardPlan plan;
    plan.users.reserve(static_cast<std::size_t>(users));
    for (std::int64_t u = 1; u <= users; ++u) plan.users.push_back({callerName(u), "12-24-95"});
    const char* networks[] = {"", "FidoNet", "InterLinkNet"};
    plan.conferences.reserve(static_cast<std::size_t>(conferences));
    for (std::int64_t c = 1; c <= conferences; ++c) {
        plan.conferences.push_back({.name = "Conference " + std::to_string(c),
                                    .networkFlag = static_cast<std::int16_t>(c % 3 != 0),
                                    .isPrivate = static_cast<std::int16_t>(c % 7 == 0),
                                    .networkName = networks[c % 3],
                                    .highMessage = static_cast<std::int32_t>(c * 13)});
    }
    plan.fileAreaCount = 10;
    plan.settings.assign(static_cast<std::size_t>(usersWithRecords),
                         testing::emptySettings(conferences, 10));
    return plan;
}

}  // namespace veldor::bench
