#pragma once
// The demo board: 40 conferences over the local group and three networks, 120 users, and
// settings records for all but the newest accounts. The same on every run and machine; written
// by veldor-demo-board and shown by the benchmarks that count the bytes a terminal is sent.

#include "testing/board_builder.h"

namespace veldor::testing {

BoardPlan demoBoard();

}  // namespace veldor::testing
