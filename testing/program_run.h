#pragma once
// The program run in-process on a board written into a temporary directory: start-up, then the
// command loop on scripted keys until they run out (which ends the run as the end of input does)
// or Q ends it. The session lives on between runs, so a test can look at the state, change a
// file on disk, and resume the loop at a re-entry point.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/scripted_backend.h"
#include "core/command_loop.h"
#include "core/startup.h"
#include "session/session.h"
#include "system/program_end.h"
#include "testing/board_builder.h"

namespace veldor {

// How a failing test names a key.
inline void PrintTo(const Key& key, std::ostream* out) {
    switch (key.kind) {
        case Key::Kind::Ordinary:
            *out << "key " << static_cast<int>(key.code);
            break;
        case Key::Kind::Extended:
            *out << "extended key " << static_cast<int>(key.code);
            break;
        case Key::Kind::None:
            *out << "no key";
            break;
        case Key::Kind::Redraw:
            *out << "redraw";
            break;
    }
}

}  // namespace veldor

namespace veldor::testing {

// Each byte of the text as an ordinary key.
inline std::vector<Key> keysOf(std::string_view text) {
    std::vector<Key> keys;
    for (char byte : text) keys.push_back(key::ordinary(static_cast<std::uint8_t>(byte)));
    return keys;
}

// A script of keys: a key, the bytes of a text each as a key, or a `line`, typed byte by byte
// and closed by Enter.
struct Keys {
    std::vector<Key> keys;
    Keys& key(Key k) {
        keys.push_back(k);
        return *this;
    }
    Keys& key(std::string_view text) {
        for (Key k : keysOf(text)) keys.push_back(k);
        return *this;
    }
    Keys& line(std::string_view text) {
        key(text);
        keys.push_back(key::ordinary(key::kEnter));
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
    ProgramEnd start(const std::vector<Key>& keys = {}) {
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
    ProgramEnd resume(ReEntry at, const std::vector<Key>& keys = {}) {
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
    void push(const std::vector<Key>& keys) {
        for (const Key key : keys) backend.pushKey(key);
    }
};

}  // namespace veldor::testing
