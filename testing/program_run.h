#pragma once
// The program run in-process on a board written into a temporary directory: start-up, then the
// command loop on scripted keys until they run out (which ends the run as the end of input does)
// or Q ends it. The session lives on between runs, so a test can look at the state, change a
// file on disk, and resume the loop at a re-entry point.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/scripted_backend.h"
#include "core/command_loop.h"
#include "core/startup.h"
#include "session/session.h"
#include "system/program_end.h"
#include "testing/board_builder.h"

namespace veldor::testing {

// Keys in the key poll's form: a text of one byte is that key; a longer text, or one in a
// `line`, is typed byte by byte and closed by Enter.
struct Keys {
    std::vector<std::string> keys;
    Keys& key(const std::string& k) {
        keys.push_back(k);
        return *this;
    }
    Keys& line(const std::string& text) {
        for (char byte : text) keys.emplace_back(1, byte);
        keys.emplace_back(1, static_cast<char>(key::kEnter));
        return *this;
    }
    Keys& lines(const std::vector<std::string>& texts) {
        for (const auto& text : texts) line(text);
        return *this;
    }
    Keys& down() { return key(key::extended(key::kDown)); }
    Keys& up() { return key(key::extended(key::kUp)); }
    Keys& left() { return key(key::extended(key::kLeft)); }
    Keys& right() { return key(key::extended(key::kRight)); }
};

// Runs to the end of the keys, which ends the program as the end of input does.
inline ::testing::AssertionResult endsNormally(const ProgramEnd& end) {
    if (end.kind == ProgramEnd::Kind::Normal) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the run ended with " << errorReportLine(end);
}

class ProgramRun {
  public:
    explicit ProgramRun(const BoardPlan& plan)
        : board(plan), workingDirectory(board.root()), console(backend), session(console) {}

    // Start-up, then the loop from FirstPageAndReload.
    ProgramEnd start(const std::vector<std::string>& keys = {}) {
        push(keys);
        try {
            console.clearScreen();
            startUp(session);
            runCommandLoop(session);
        } catch (const ProgramEnd& end) {
            return end;
        }
    }

    // The loop again, on the same session, from a re-entry point.
    ProgramEnd resume(ReEntry at, const std::vector<std::string>& keys = {}) {
        push(keys);
        try {
            runCommandLoop(session, at);
        } catch (const ProgramEnd& end) {
            return end;
        }
    }

    const Screen& screen() const { return console.screen(); }

    BoardDirectory board;
    ScopedWorkingDirectory workingDirectory;
    ScriptedBackend backend;
    Console console;
    Session session;

  private:
    void push(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) backend.pushKey(key);
    }
};

}  // namespace veldor::testing
