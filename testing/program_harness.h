#pragma once
// The program in-process, on the scripted console, as a test runs it: ProgramRun in a directory
// whose VELDOR.CFG names a board, ProgramHarness the same on a board it writes from a plan.
//
// Header-only: the test programs are made of their *_test.cpp files alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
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

// Keys as the operator types them, in order: keys, the bytes of a text each as a key, and
// lines, each byte a key and Enter after it.
//   Keys().key("c").lines({"2", "y", "350"}).down()
//   Keys{kRight, key::ordinary('q')}
class Keys {
  public:
    Keys() = default;
    Keys(std::initializer_list<Key> keys) : keys_(keys) {}

    Keys& key(Key k) {
        keys_.push_back(k);
        return *this;
    }
    Keys& key(std::string_view text) {
        roomFor(text.size());
        for (char byte : text) keys_.push_back(key::ordinary(static_cast<std::uint8_t>(byte)));
        return *this;
    }
    Keys& line(std::string_view text) {
        roomFor(text.size() + 1);
        key(text);
        keys_.push_back(key::ordinary(key::kEnter));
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

    const std::vector<Key>& list() const { return keys_; }
    bool operator==(const Keys&) const = default;

  private:
    // Room for `more` keys, taken before they are added one by one: so GCC 12 sees that the
    // additions need no reallocation, which at -O2 and above it warns of wrongly
    // (-Wstringop-overflow, for ARM and s390x). The room still grows at least twofold.
    void roomFor(std::size_t more) {
        const std::size_t needed = keys_.size() + more;
        if (needed > keys_.capacity()) keys_.reserve(std::max(needed, 2 * keys_.capacity()));
    }

    std::vector<Key> keys_;
};

// Runs to the end of the keys, which ends the program as the end of input does.
inline ::testing::AssertionResult endsNormally(const ProgramEnd& end) {
    if (end.kind == ProgramEnd::Kind::Normal) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the run ended with " << errorReportLine(end);
}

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

// The program in-process in `directory`, whose VELDOR.CFG names the board, on the scripted
// console: the one way a test runs it. Start-up, then the command loop on scripted keys until
// they run out (which ends the run as the end of input does) or Q ends it. The session lives on
// between runs, so a test can look at the state, change a file on disk, and resume the loop at
// a re-entry point. A command can also be run alone on the drawn account screen (its dialog is
// then still on the screen).
class ProgramRun {
  public:
    // The directory made the working directory; nothing run yet.
    explicit ProgramRun(const std::string& directory)
        : workingDirectory_(directory), console(backend), session(console) {}

    // Start-up and then the loop from FirstPageAndReload, on these keys after those already
    // given: the end of either is the result.
    ProgramEnd start(const Keys& keys = {}) {
        type(keys);
        try {
            startUp();
            runCommandLoop(session);
        } catch (const ProgramEnd& end) {
            return end;
        }
    }

    // The loop, on the same session, from a re-entry point: again after start(), or the first
    // time after startUp().
    ProgramEnd resume(ReEntry at = ReEntry::FirstPageAndReload, const Keys& keys = {}) {
        type(keys);
        try {
            runCommandLoop(session, at);
        } catch (const ProgramEnd& end) {
            return end;
        }
    }

    // Start-up alone, as the program makes it before its loop; a failure ends the test, or is
    // caught by the caller.
    void startUp() {
        console.clearScreen();
        veldor::startUp(session);
    }

    // What the command loop does at FirstPageAndReload, for a command run on its own after
    // startUp().
    void showAccount() { reloadAccount(session, ReEntry::FirstPageAndReload); }
    void redraw() { drawAccountScreen(session, accountMenu()); }

    // The keys to be read next, after those already given.
    void type(const Keys& keys) {
        for (const Key key : keys.list()) backend.pushKey(key);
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

    const Screen& screen() const { return console.screen(); }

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

  private:
    ScopedWorkingDirectory workingDirectory_;

  public:
    ScriptedBackend backend;
    Console console;
    Session session;
};

// The board a harness writes from its plan, made before the run that goes into its directory.
struct WrittenBoard {
    explicit WrittenBoard(const BoardPlan& plan) : board(plan) {}
    BoardDirectory board;
};

// The run on a real board written from `plan` into a temporary directory; nothing run yet, so
// that a test can still change the board's files before the start.
class ProgramHarness : public WrittenBoard, public ProgramRun {
  public:
    explicit ProgramHarness(const BoardPlan& plan)
        : WrittenBoard(plan), ProgramRun(board.root()) {}

    std::vector<std::uint8_t> settingsBytes() const { return board.settingsBytes(); }
    void writeSettingsBytes(const std::vector<std::uint8_t>& bytes) const {
        writeWholeFile(board.dataFile("USERS.SUP"), bytes);
    }
};

}  // namespace veldor::testing
