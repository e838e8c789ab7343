#pragma once
// The program run in-process on a board written into a temporary directory: start-up, then the
// command loop on scripted keys until they run out (which ends the run as the end of input does)
// or Q ends it. The session lives on between runs, so a test can look at the state, change a
// file on disk, and resume the loop at a re-entry point.

#include <string>
#include <vector>

#include "console/console.h"
#include "console/program_end.h"
#include "console/scripted_backend.h"
#include "core/command_loop.h"
#include "core/session.h"
#include "core/startup.h"
#include "testing/board_builder.h"

namespace veldor::testing {

class ProgramRun {
  public:
    explicit ProgramRun(const BoardSpec& plan)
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
