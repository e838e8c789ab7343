// The built program beside a DOS program under a real DOS emulator (dosbox), as a board runs on
// a Linux host: CALLER.COM (dos/caller.asm) opens USERS.SUP by its DOS name, reads and writes
// one user's record with int 21h and prints it as hex. Each case runs on a board whose files
// are in upper case and on one whose files are in lower case, as a DOS emulator leaves a board
// that made its own files. What the emulator itself does is not asserted here.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "program/dos_emulator.h"
#include "program/program_child.h"
#include "program/program_pane.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"
#include "testing/case_name.h"

namespace veldor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kConferences = 4;
constexpr std::int64_t kFileAreas = 2;
const SettingsLayout kLayout{kConferences, kFileAreas};

// Three users over the local Main Board (index 1, highest 100), NetA General (2, 500), the
// private NetA Sysops (3, 70) and NetB Chat (4, 300), two file areas. Users 1 and 2 have
// records with values of their own in every field; user 3 has none (past the end of the file).
BoardPlan callerBoard(bool settingsFile = true) {
    BoardPlan board;
    board.users = numberedUsers(3);
    board.conferences = twoNetworkConferences();
    board.fileAreaCount = kFileAreas;
    UserSettings first = emptySettings(kConferences, kFileAreas);
    first.entry(1) = {1, 0, 90, 11};
    first.entry(2) = {0, 0, 400, -7};
    first.entry(3) = {0, 1, 60, 3};
    first.entry(4) = {1, 0, 250, -1};
    first.fileAreaWords = {-32768, 517};
    UserSettings second = emptySettings(kConferences, kFileAreas);
    second.entry(1) = {0, 2, 16777217, 0};
    second.entry(2) = {1, 1, 499, 300};
    second.entry(3) = {-1, 0, 0, -32768};
    second.entry(4) = {0, 0, 7, 9};
    second.fileAreaWords = {1, -1};
    board.settings = {first, second};
    board.writeSettingsFile = settingsFile;
    return board;
}

enum class Names { Upper, Lower };

std::string nameOf(Names names) {
    return names == Names::Upper ? "Upper" : "Lower";
}
void PrintTo(Names names, std::ostream* out) {
    *out << nameOf(names);
}

// A board whose four files are in the letter case asked for (VELDOR.CFG stays as it is).
class CallerBoard {
  public:
    explicit CallerBoard(Names names, bool settingsFile = true)
        : board_(callerBoard(settingsFile)) {
        if (names == Names::Lower) {
            for (const char* name : {"USERS.DAT", "MCONF.DAT", "FAREA.DAT", "USERS.SUP"}) {
                if (!fs::exists(board_.dataFile(name))) continue;
                std::string lower = name;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
                fs::rename(board_.dataFile(name), board_.dataFile(lower));
            }
        }
    }
    const std::string& root() const { return board_.root(); }
    std::string dataDirectory() const { return board_.root() + "/board"; }
    // The bytes of the board's USERS.SUP, whatever its letter case.
    std::vector<std::uint8_t> settingsBytes() const {
        const std::string name = nameInAnyCase(dataDirectory(), "USERS.SUP");
        if (name.empty()) throw std::runtime_error("the board has no USERS.SUP");
        return readWholeFile(dataDirectory() + "/" + name);
    }

  private:
    BoardDirectory board_;
};

// What CALLER D prints for user u of a settings file: the bytes of the record the file holds
// (fewer at the end of the file), two upper-case hex digits each, then CR LF.
std::string recordHex(const std::vector<std::uint8_t>& file, std::int64_t user) {
    const auto size = static_cast<std::int64_t>(file.size());
    const std::int64_t start = std::min(kLayout.recordOffset(user), size);
    const std::int64_t end = std::min(start + kLayout.recordLength(), size);
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::int64_t i = start; i < end; ++i) {
        text += kDigits[file[static_cast<std::size_t>(i)] >> 4];
        text += kDigits[file[static_cast<std::size_t>(i)] & 15];
    }
    return text + "\r\n";
}

// CALLER's arguments for user u of this board's layout: "VERB 4 2 u REST".
std::string callerArguments(char verb, std::int64_t user, const std::string& rest = "") {
    return std::string(1, verb) + " " + std::to_string(kConferences) + " " +
           std::to_string(kFileAreas) + " " + std::to_string(user) + (rest.empty() ? "" : " ") +
           rest;
}

// User u's record as the file holds it, zeros past its end.
UserSettings settingsIn(std::vector<std::uint8_t> file, std::int64_t user) {
    file.resize(std::max<std::size_t>(file.size(),
                                      static_cast<std::size_t>(kLayout.recordOffset(user + 1))));
    return decodeSettings(
        std::span(file).subspan(static_cast<std::size_t>(kLayout.recordOffset(user)),
                                static_cast<std::size_t>(kLayout.recordLength())),
        kLayout);
}

ChildRun runVeldor(const CallerBoard& board, const std::vector<std::string>& arguments) {
    return runToEnd({.directory = board.root(), .arguments = arguments}, 60s);
}

// The field `column` of the report's line for user u and conference number `conference`.
std::string reportField(const std::string& report, std::int64_t user, std::int64_t conference,
                        const std::string& column) {
    std::istringstream lines(report);
    std::string line;
    std::getline(lines, line);
    const auto fieldsOf = [](const std::string& text) {
        std::vector<std::string> fields;
        std::istringstream in(text);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        return fields;
    };
    const auto header = fieldsOf(line);
    const auto index = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    while (std::getline(lines, line)) {
        const auto fields = fieldsOf(line);
        if (fields.size() == header.size() && fields[index("user")] == std::to_string(user) &&
            fields[index("conference")] == std::to_string(conference)) {
            return fields.at(index(column));
        }
    }
    return "(no line for user " + std::to_string(user) + ", conference " +
           std::to_string(conference) + ")";
}

// The text of the account screen's row for conference number `conference` ("0001 ..."), or ""
// when the screen shows none.
std::string conferenceRow(const TerminalCapture& shown, const std::string& conference) {
    for (int row = 1; row <= static_cast<int>(shown.rows.size()); ++row) {
        const std::string text = TmuxPane::rowOf(shown, row);
        if (text.rfind(" " + conference + " ", 0) == 0) return text;
    }
    return "";
}

// Whether the row shows `value` in its last column, the last-read pointer.
bool showsPointer(const std::string& row, const std::string& value) {
    return row.size() >= value.size() + 1 &&
           row.compare(row.size() - value.size() - 1, value.size() + 1, " " + value) == 0;
}

class DosEmulatorBeside : public ::testing::TestWithParam<Names> {};

INSTANTIATE_TEST_SUITE_P(BoardNames, DosEmulatorBeside,
                         ::testing::Values(Names::Upper, Names::Lower),
                         testing::NamedBy<nameOf>());

TEST_P(DosEmulatorBeside, TheDosProgramReadsExactlyTheBytesVeldorWrote) {
    REQUIRE_DOS_EMULATOR();
    REQUIRE_TMUX();
    CallerBoard board(GetParam());
    const ChildRun network = runVeldor(board, {"--network", "NetA", "--on", "--offset", "5"});
    ASSERT_EQ(network.status, 0) << network.errors;
    {
        // User 2, NetB Chat (conference 3): not queued, pointer 42.
        ProgramPane pane(board.root());
        ASSERT_NE(pane.waitForRowStarting(" 0003 "), 0) << captureText(pane.capture());
        pane.keys({"Down"});
        ASSERT_NE(pane.waitForRowStarting(" Account Number 2 "), 0) << captureText(pane.capture());
        pane.keys({"c"});
        pane.typeLines({"3", "n", "42"});
        EXPECT_TRUE(showsPointer(conferenceRow(pane.waitFor([](const TerminalCapture& shown) {
                                     return showsPointer(conferenceRow(shown, "0003"), "42");
                                 }),
                                               "0003"),
                                 "42"));
        pane.keys({"q"});
        ASSERT_TRUE(pane.waitForExit());
    }
    const auto file = board.settingsBytes();
    // What veldor wrote, so that the comparison below is not of files it left alone.
    const UserSettings first = settingsIn(file, 1), second = settingsIn(file, 2),
                       third = settingsIn(file, 3);
    EXPECT_EQ(first.entry(2), (ConferenceEntry{1, 0, 495, -7}));
    EXPECT_EQ(first.entry(3), (ConferenceEntry{1, 0, 65, 3}));  // private: no --grant
    EXPECT_EQ(second.entry(4), (ConferenceEntry{0, 0, 42, 9}));
    EXPECT_EQ(third.entry(2), (ConferenceEntry{1, 0, 495, 0}));

    DosEmulator dos(board.dataDirectory());
    dos.run({callerLine(callerArguments('D', 1), "USER1.TXT"),
             callerLine(callerArguments('D', 2), "USER2.TXT"),
             callerLine(callerArguments('D', 3), "USER3.TXT")});
    EXPECT_EQ(dos.output("USER1.TXT"), recordHex(file, 1)) << dos.log();
    EXPECT_EQ(dos.output("USER2.TXT"), recordHex(file, 2)) << dos.log();
    EXPECT_EQ(dos.output("USER3.TXT"), recordHex(file, 3)) << dos.log();
}

TEST_P(DosEmulatorBeside, WhatTheDosProgramWritesIsReportedShownAndKeptByTheNextChange) {
    REQUIRE_DOS_EMULATOR();
    REQUIRE_TMUX();
    CallerBoard board(GetParam());
    const auto before = board.settingsBytes();
    DosEmulator dos(board.dataDirectory());
    dos.run({callerLine(callerArguments('P', 1, "1 -1"), "P1.TXT"),
             callerLine(callerArguments('P', 1, "2 2147483647"), "P2.TXT"),
             callerLine(callerArguments('F', 1, "2 -12345"), "F1.TXT"),
             // User 3 has no record: the write lies past the end of the file.
             callerLine(callerArguments('P', 3, "2 123456"), "P3.TXT")});
    for (const char* name : {"P1.TXT", "P2.TXT", "F1.TXT", "P3.TXT"}) {
        ASSERT_EQ(dos.output(name), "ok\r\n") << name << "\n" << dos.log();
    }
    const auto written = board.settingsBytes();
    UserSettings expected = settingsIn(before, 1);
    expected.entry(1).lastRead = -1;
    expected.entry(2).lastRead = 2147483647;
    expected.fileAreaWords[1] = -12345;
    ASSERT_EQ(settingsIn(written, 1), expected) << "the DOS program did not write as asked";

    const ChildRun report = runVeldor(board, {"--report"});
    ASSERT_EQ(report.status, 0) << report.errors;
    const struct {
        std::int64_t user, conference;
        const char* column;
        const char* value;
    } fields[] = {
        {1, 0, "lastRead", "-1"},         {1, 0, "queued", "1"},   {1, 0, "auxWord", "11"},
        {1, 1, "lastRead", "2147483647"}, {1, 1, "auxWord", "-7"}, {1, 2, "lastRead", "60"},
        {3, 1, "lastRead", "123456"},     {3, 1, "queued", "0"},   {3, 0, "lastRead", "0"},
        {2, 0, "lastRead", "16777217"},
    };
    for (const auto& field : fields) {
        EXPECT_EQ(reportField(report.output, field.user, field.conference, field.column),
                  field.value)
            << "user " << field.user << ", conference " << field.conference << ", " << field.column;
    }

    {
        ProgramPane pane(board.root());
        const TerminalCapture first = pane.waitFor([](const TerminalCapture& shown) {
            return showsPointer(conferenceRow(shown, "0001"), "2147483647");
        });
        EXPECT_TRUE(showsPointer(conferenceRow(first, "0000"), "-1")) << captureText(first);
        EXPECT_TRUE(showsPointer(conferenceRow(first, "0001"), "2147483647")) << captureText(first);
        // User 1, NetB Chat (conference 3): not queued, pointer 42.
        pane.keys({"c"});
        pane.typeLines({"3", "n", "42"});
        const TerminalCapture changed = pane.waitFor([](const TerminalCapture& shown) {
            return showsPointer(conferenceRow(shown, "0003"), "42");
        });
        EXPECT_TRUE(showsPointer(conferenceRow(changed, "0003"), "42")) << captureText(changed);
        // User 3, past the end of the file but for the DOS program's pointer.
        pane.keys({"g"});
        pane.typeLines({"3"});
        const TerminalCapture third = pane.waitFor([](const TerminalCapture& shown) {
            return showsPointer(conferenceRow(shown, "0001"), "123456");
        });
        EXPECT_TRUE(showsPointer(conferenceRow(third, "0001"), "123456")) << captureText(third);
        pane.keys({"q"});
        ASSERT_TRUE(pane.waitForExit());
    }
    // The Conference command changed its one entry; the DOS program's pointers and file-area
    // word, and every other entry, are as the DOS program left them.
    const auto after = board.settingsBytes();
    expected.entry(4).queued = 0;
    expected.entry(4).lastRead = 42;
    EXPECT_EQ(settingsIn(after, 1), expected);
    EXPECT_EQ(settingsIn(after, 2), settingsIn(written, 2));
    EXPECT_EQ(recordHex(after, 3), recordHex(written, 3));
}

TEST_P(DosEmulatorBeside, TheLiveScreenShowsWhatTheDosProgramWroteWithNoKeyPressed) {
    REQUIRE_DOS_EMULATOR();
    REQUIRE_TMUX();
    CallerBoard board(GetParam());
    ProgramPane pane(board.root());
    ASSERT_TRUE(showsPointer(conferenceRow(pane.waitFor([](const TerminalCapture& shown) {
                                 return showsPointer(conferenceRow(shown, "0000"), "90");
                             }),
                                           "0000"),
                             "90"))
        << captureText(pane.capture());

    DosEmulator dos(board.dataDirectory());
    dos.run({callerLine(callerArguments('P', 1, "1 4242"), "P.TXT")});
    ASSERT_EQ(dos.output("P.TXT"), "ok\r\n") << dos.log();
    // Within a second on an idle machine; the bound is for a loaded one. No key is sent.
    const TerminalCapture shown = pane.waitFor(
        [](const TerminalCapture& capture) {
            return showsPointer(conferenceRow(capture, "0000"), "4242");
        },
        20s);
    EXPECT_TRUE(showsPointer(conferenceRow(shown, "0000"), "4242")) << captureText(shown);
    pane.keys({"q"});
    ASSERT_TRUE(pane.waitForExit());
}

// Whether process `pid` has a descriptor open on the file `path` names.
bool holdsOpen(pid_t pid, const std::string& path) {
    std::error_code error;
    for (const auto& descriptor :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        if (fs::equivalent(descriptor.path(), path, error)) return true;
    }
    return false;
}

// The DOS program holding USERS.SUP open under the emulator, which passes no record locks, is
// named as dosbox with the emulator's pid by --network before it writes; the run goes on.
TEST_P(DosEmulatorBeside, TheEmulatorHoldingUsersSupOpenIsNamedAsDosbox) {
    REQUIRE_DOS_EMULATOR();
    CallerBoard board(GetParam());
    const std::string settings =
        board.dataDirectory() + "/" + nameInAnyCase(board.dataDirectory(), "USERS.SUP");
    DosEmulator dos(board.dataDirectory());
    // CALLER R reads user 2's record and holds the file open for a minute (1,092 ticks) before
    // it reads it again; the emulator is ended with the test.
    dos.start({callerLine(callerArguments('R', 2, "1092"), "R.TXT")});
    ASSERT_TRUE(waitUntil([&] { return holdsOpen(dos.pid(), settings); }, DosEmulator::kRunBound))
        << "the emulator never opened " << settings;

    const ChildRun run = runVeldor(board, {"--network", "NetB", "--on", "--users", "1"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "1 user, 1 entry changed, 0 already so\n");
    EXPECT_EQ(run.errors, "veldor: dosbox (pid " + std::to_string(dos.pid()) + ") has " +
                              settings +
                              " open: a caller online may write back over a change to their "
                              "own record (dosbox passes no record locks); edit users who are "
                              "not online, with --users, or stop the board\n");
}

// The emulator is running, and has read the board's directory, when veldor creates USERS.SUP on
// a board in lower case: the DOS program then waits for D:\GO.
std::vector<std::string> listingThenWait() {
    return {"DIR > D:\\LISTING.TXT", callerLine("G D:\\GO 1800", "WAITED.TXT")};
}

TEST(DosEmulatorNewNames, AUsersSupVeldorCreatesWhileTheEmulatorRunsIsTheOneItReadsAfterRescan) {
    REQUIRE_DOS_EMULATOR();
    CallerBoard board(Names::Lower, false);
    DosEmulator dos(board.dataDirectory());
    auto lines = listingThenWait();
    lines.push_back("RESCAN");
    lines.push_back(callerLine(callerArguments('D', 1), "USER1.TXT"));
    dos.start(lines);
    ASSERT_TRUE(dos.waitForOutput("WAITED.TXT")) << "the emulator did not get to its wait";

    const ChildRun network = runVeldor(board, {"--network", "NetA", "--on", "--offset", "5"});
    ASSERT_EQ(network.status, 0) << network.errors;
    // In the board's letter case, so that the board finds it.
    EXPECT_TRUE(fs::exists(board.dataDirectory() + "/users.sup"));
    EXPECT_FALSE(fs::exists(board.dataDirectory() + "/USERS.SUP"));
    dos.signal("GO");
    dos.finish();
    ASSERT_EQ(dos.output("WAITED.TXT"), "ok\r\n") << dos.log();
    const auto file = board.settingsBytes();
    EXPECT_EQ(settingsIn(file, 1).entry(2), (ConferenceEntry{1, 0, 495, 0}));
    EXPECT_EQ(dos.output("USER1.TXT"), recordHex(file, 1)) << dos.log();
}

// Written to the rule that two files whose names differ only in letter case are refused before
// anything is written: the board and veldor would otherwise work on different files.
TEST(DosEmulatorNewNames, VeldorRefusesToGoOnWhenTheDosProgramMadeASecondUsersSup) {
    REQUIRE_DOS_EMULATOR();
    REQUIRE_TMUX();
    CallerBoard board(Names::Lower, false);
    DosEmulator dos(board.dataDirectory());
    auto lines = listingThenWait();
    // No RESCAN: an emulator that keeps its listing does not find veldor's users.sup, and the
    // DOS program creates the file it cannot open, as the board does.
    lines.push_back(callerLine(callerArguments('P', 1, "1 77"), "P.TXT"));
    dos.start(lines);
    ASSERT_TRUE(dos.waitForOutput("WAITED.TXT")) << "the emulator did not get to its wait";
    const ChildRun network = runVeldor(board, {"--network", "NetA", "--on", "--offset", "5"});
    ASSERT_EQ(network.status, 0) << network.errors;
    dos.signal("GO");
    dos.finish();
    ASSERT_EQ(dos.output("P.TXT"), "ok\r\n") << dos.log();
    if (!fs::exists(board.dataDirectory() + "/USERS.SUP")) {
        GTEST_SKIP() << "this emulator found veldor's users.sup: no second file was made";
    }
    ASSERT_TRUE(fs::exists(board.dataDirectory() + "/users.sup"));
    const auto tree = treeOf(board.root());

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--network", "NetB", "--on"},
          std::vector<std::string>{"--report"}}) {
        const ChildRun run = runVeldor(board, arguments);
        EXPECT_EQ(run.status, 1) << arguments[0] << "\n" << run.output;
        EXPECT_EQ(run.output, "") << arguments[0] << ": refused before anything is done";
        EXPECT_EQ(run.errors.rfind("veldor: ", 0), 0u) << arguments[0] << "\n" << run.errors;
        EXPECT_NE(run.errors.find("users.sup"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("USERS.SUP"), std::string::npos) << run.errors;
    }
    {
        ProgramPane pane(board.root());
        const bool reported = pane.waitForRowStarting("Hit any key to return to system") != 0;
        EXPECT_TRUE(reported && pane.waitForRowStarting("Path/File access error", 0ms) != 0)
            << captureText(pane.capture());
        if (reported) {
            // Keys typed during the prompt's pause are discarded: a key until the program ends.
            waitUntil(
                [&] {
                    pane.keys({"x"});
                    return pane.waitForExit(300ms);
                },
                30s);
        } else {
            pane.keys({"q"});
        }
        ASSERT_TRUE(pane.waitForExit());
    }
    const auto after = treeOf(board.root());
    EXPECT_TRUE(after == tree) << "the board's files changed:\n" << treeListing(after);
}

}  // namespace
}  // namespace veldor::testing
