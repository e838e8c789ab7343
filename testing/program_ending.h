#pragma once
// The error a step ends the program with, for the tests of every layer: fatalError throws a
// ProgramEnd, which the program's entry would turn into the run-time error report.
//
// Header-only; for the test programs alone (it reports through GoogleTest).

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "system/program_end.h"

namespace veldor::testing {

// The error the step ends the program with through fatalError, or nothing when it returns. An
// end of another kind (a normal end, a break) fails the test and gives nothing.
inline std::optional<ErrorCode> fatalErrorOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const ProgramEnd& end) {
        if (end.kind == ProgramEnd::Kind::Fatal) return end.error;
        ADD_FAILURE() << "the step ended the program without an error (kind "
                      << static_cast<int>(end.kind) << ")";
    }
    return std::nullopt;
}

}  // namespace veldor::testing
