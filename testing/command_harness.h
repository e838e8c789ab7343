#pragma once
// A real board in a temporary directory, started up in-process on the scripted console, for the
// tests of the operator's commands. A command can be run alone on the drawn account screen (the
// dialog is then still on the screen) or through the command loop until the script runs dry.
//
// Header-only: the test programs are made of their *_test.cpp files alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/scripted_backend.h"
#include "core/command_loop.h"
#include "core/key_bindings.h"
#include "core/startup.h"
#include "data/settings.h"
#include "screen/account_screen.h"
#include "session/page_window.h"
#include "session/session.h"
#include "system/program_end.h"
#include "testing/board_builder.h"

namespace veldor::testing {

// The settings of a board's shape, every entry as given (the rest zero).
inline UserSettings settingsWith(std::int64_t conferenceCount, std::int64_t fileAreaCount,
                                 const std::vector<std::pair<std::int64_t, ConferenceEntry>>& set,
                                 const std::vector<std::int16_t>& fileAreaWords = {}) {
    UserSettings settings = emptySettings(conferenceCount, fileAreaCount);
    for (const auto& [index, entry] : set) settings.entry(index) = entry;
    for (std::size_t f = 0; f < fileAreaWords.size(); ++f) {
        settings.fileAreaWords[f] = fileAreaWords[f];
    }
    return settings;
}

// One step of a script: a key, the bytes of a text each as a key ("c"), or a line typed and
// closed by Enter, written "=text".
struct Step {
    Step(Key key) : keys{key} {}
    Step(std::string_view text) {
        if (text.starts_with("=")) {
            line = std::string(text.substr(1));
            isLine = true;
        } else {
            for (char byte : text) keys.push_back(key::ordinary(static_cast<std::uint8_t>(byte)));
        }
    }
    Step(const char* text) : Step(std::string_view(text)) {}

    std::vector<Key> keys;
    std::string line;
    bool isLine = false;
};

class CommandHarness {
  public:
    explicit CommandHarness(const BoardPlan& plan)
        : board(plan), workingDirectory_(board.root()), console(backend), session(console) {
        startUp(session);
    }

    // What the command loop does at FirstPageAndReload, for a command run on its own.
    void showAccount() {
        session.page = firstPage(session.conferenceCount);
        loadUserSettings(session);
        redraw();
    }
    void redraw() { drawAccountScreen(session, accountMenu()); }

    // Each text as a typed line, Enter after it.
    void typeLines(const std::vector<std::string>& lines) {
        for (const auto& line : lines) backend.typeLine(line);
    }
    void pushKey(Key key) { backend.pushKey(key); }
    // Each byte of the text as a key.
    void pushKey(std::string_view text) { backend.typeKeys(text); }
    // The steps in order.
    void play(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            if (step.isLine) {
                typeLines({step.line});
            } else {
                for (Key key : step.keys) pushKey(key);
            }
        }
    }

    // Runs the command loop from `start` until the script runs dry at the key wait.
    ProgramEnd runLoop(ReEntry start = ReEntry::FirstPageAndReload) {
        try {
            runCommandLoop(session, start);
        } catch (const ProgramEnd& end) {
            return end;
        }
    }

    // Runs one command on the drawn account screen; the keys must see it to its end.
    ReEntry runCommand(const std::function<ReEntry(Session&)>& command) {
        ReEntry reEntry = ReEntry::Redraw;
        try {
            reEntry = command(session);
        } catch (const ProgramEnd&) {
            ADD_FAILURE() << "the program ended inside the command (more questions than lines?)";
            return reEntry;
        }
        EXPECT_EQ(backend.waitingKeys(), 0u) << "the command left keys unread";
        return reEntry;
    }

    std::vector<std::uint8_t> settingsBytes() const { return board.settingsBytes(); }
    void writeSettingsBytes(const std::vector<std::uint8_t>& bytes) const {
        writeWholeFile(board.dataFile("USERS.SUP"), bytes);
    }

    // Only USERS.DAT and MCONF.DAT, the files of the whole run, are open.
    ::testing::AssertionResult onlyHostFilesOpen() const {
        for (int number = FileTable::kLowestNumber; number <= FileTable::kHighestNumber; ++number) {
            if (number != kUsersFile && number != kConferencesFile &&
                session.files.isOpen(number)) {
                return ::testing::AssertionFailure() << "file " << number << " is still open";
            }
        }
        return ::testing::AssertionSuccess();
    }

    BoardDirectory board;

  private:
    ScopedWorkingDirectory workingDirectory_;

  public:
    ScriptedBackend backend;
    Console console;
    Session session;
};

}  // namespace veldor::testing
