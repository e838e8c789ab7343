// The real terminal back end end to end: the driver program draws its pattern through the
// console in a private tmux server, and the pane is read back cell by cell.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "console/frame_renderer.h"
#include "console/keys.h"
#include "program/drivers/terminal_pattern.h"
#include "program/program_pane.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

using namespace std::chrono_literals;

// The driver in a tmux pane, from the shell of a ProgramPane that notes the terminal mode before
// and after it and its exit status. The driver goes on as a job of its own and says that job's
// process id itself.
class DriverPane : public ProgramPane {
  public:
    explicit DriverPane(const std::string& mode = "pattern", int columns = kScreenColumns,
                        int rows = kScreenRows)
        : ProgramPane(std::filesystem::current_path().string(), VELDOR_TERMINAL_DRIVER,
                      "exec \"$1\" " + mode + " \"$2/driver.pid\"",
                      {.columns = columns, .rows = rows, .pidFile = "driver.pid"}) {}
};

Screen patternScreen() {
    Screen screen;
    drawPattern(screen);
    return screen;
}

TEST(TerminalInTmux, PatternShowsEveryGlyphAndColourCellForCell) {
    REQUIRE_TMUX();
    DriverPane pane;
    const Screen expected = patternScreen();
    const TerminalCapture shown = pane.waitForScreen(expected);
    ASSERT_EQ(screenDifferences(shown, expected), "") << captureText(shown);

    // A few glyphs by their own right, beside the table the comparison uses.
    const struct {
        int byte;
        const char* glyph;
    } glyphs[] = {{0, " "},        {1, "\u263A"},   {7, "\u2022"},   {10, "\u25D9"},
                  {13, "\u266A"},  {27, "\u2190"},  {127, "\u2302"}, {129, "\u00FC"},
                  {176, "\u2591"}, {219, "\u2588"}, {255, "\u00A0"}};
    for (const auto& g : glyphs) {
        EXPECT_EQ(shown.cell(kGlyphRow + g.byte / 64, 9 + g.byte % 64).glyph, g.glyph)
            << "byte " << g.byte;
    }
    // PC colours in ANSI order, bright foregrounds from 90, blink.
    EXPECT_EQ(shown.cell(kColourRow + 1, 1 + 4 * 4).foreground, 31);  // red on blue
    EXPECT_EQ(shown.cell(kColourRow + 1, 1 + 4 * 4).background, 44);
    EXPECT_EQ(shown.cell(kColourRow + 6, 1 + 14 * 4).foreground, 93);  // yellow on brown
    EXPECT_EQ(shown.cell(kColourRow + 6, 1 + 14 * 4).background, 43);
    EXPECT_TRUE(shown.cell(kBlinkRow, 1).blink);
}

TEST(TerminalInTmux, EscapeSequencesInPrintedTextShowAsGlyphsAndDoNothing) {
    REQUIRE_TMUX();
    DriverPane pane;
    const Screen expected = patternScreen();
    ASSERT_EQ(screenDifferences(pane.waitForScreen(expected), expected), "");
    // 24 glyphs: the BEL beeps and takes no cell.
    EXPECT_EQ(pane.rowText(kPrintedRow), "A\u2190[2JB\u2190]2;changedC\u2190[31mD");
    EXPECT_NE(pane.display("#{pane_title}"), "changed");
}

TEST(TerminalInTmux, KeysArriveInTheKeyPollsForm) {
    REQUIRE_TMUX();
    DriverPane pane;
    ASSERT_EQ(screenDifferences(pane.waitForScreen(patternScreen()), patternScreen()), "");
    struct Key {
        std::string name;  // a tmux key name, or text typed as it stands when `typed`
        std::string codes;
        bool typed = false;
    };
    const std::vector<Key> keys = {
        {"Up", "0 72"},
        {"Down", "0 80"},
        {"Left", "0 75"},
        {"Right", "0 77"},
        {"Home", "0 71"},
        {"End", "0 79"},
        {"PPage", "0 73"},
        {"NPage", "0 81"},
        {"IC", "0 82"},
        {"DC", "0 83"},
        {"F1", "0 59"},
        {"F4", "0 62"},
        {"F5", "0 63"},
        {"F10", "0 68"},
        {"C-Left", "0 115"},
        {"C-Right", "0 116"},
        {"C-End", "0 117"},
        {"M-a", "0 30"},
        {"M-m", "0 50"},
        {"Escape", "27"},
        {"BSpace", "8"},
        {"Enter", "13"},
        {"Tab", "9"},
        {"C-c", "3"},
        {"C-s", "19"},
        {"C-q", "17"},
        // C-z suspends the program as job control does (commands_tmux_test.cpp).
        {"x", "120"},
        {"\u00FC", "129", true},
        {"\u2591", "176", true},
        // No glyph in code page 437: ignored, so the next key is the next one counted.
        {"\u20AC", "", true},
        {"y", "121"},
    };
    int count = 0;
    for (const auto& key : keys) {
        if (key.typed) {
            pane.type(key.name);
        } else {
            pane.keys({key.name});
        }
        if (key.codes.empty()) continue;
        std::string expected = "key " + std::to_string(++count) + ": " + key.codes;
        std::string shown;
        waitUntil([&] { return (shown = pane.rowText(kKeyRow)) == expected; }, 5s);
        ASSERT_EQ(shown, expected) << "after " << key.name;
    }
}

TEST(TerminalInTmux, TerminalModeIsRestoredOnEveryWayOut) {
    REQUIRE_TMUX();
    const struct {
        const char* name;
        int signal;  // 0: the q key
        bool exitsZero;
    } ways[] = {{"q", 0, true},           {"SIGTERM", SIGTERM, true},  {"SIGHUP", SIGHUP, true},
                {"SIGINT", SIGINT, true}, {"SIGSEGV", SIGSEGV, false}, {"SIGABRT", SIGABRT, false}};
    for (const auto& way : ways) {
        DriverPane pane;
        const Screen expected = patternScreen();
        ASSERT_EQ(screenDifferences(pane.waitForScreen(expected), expected), "") << way.name;
        ASSERT_NE(pane.currentMode(), pane.modeBefore()) << way.name << ": raw mode is on";
        if (way.signal == 0) {
            pane.keys({"q"});
        } else {
            ASSERT_TRUE(pane.sendSignal(way.signal)) << way.name;
        }
        ASSERT_TRUE(pane.waitForExit()) << way.name << ": the driver did not end";
        if (way.exitsZero) {
            EXPECT_EQ(pane.status(), "0\n") << way.name;
        }
        EXPECT_EQ(pane.modeAfter(), pane.modeBefore()) << way.name;
    }
}

TEST(TerminalInTmux, StopRestoresTheModeAndContinueRepaintsInRawMode) {
    REQUIRE_TMUX();
    DriverPane pane;
    const Screen expected = patternScreen();
    ASSERT_EQ(screenDifferences(pane.waitForScreen(expected), expected), "");
    const std::string before = pane.modeBefore();

    ASSERT_TRUE(pane.sendSignal(SIGTSTP));
    EXPECT_TRUE(waitUntil([&] { return pane.currentMode() == before; }))
        << "the mode is not restored while stopped";
    // Something else draws on the terminal meanwhile.
    {
        std::ofstream tty(pane.ttyPath());
        tty << "\x1b[0m\x1b[2J\x1b[Hsomething else" << std::flush;
    }
    ASSERT_TRUE(waitUntil([&] { return pane.rowText(1).rfind("something else", 0) == 0; }));

    ASSERT_TRUE(pane.sendSignal(SIGCONT));
    const TerminalCapture shown = pane.waitForScreen(expected);
    EXPECT_EQ(screenDifferences(shown, expected), "") << captureText(shown);
    EXPECT_NE(pane.currentMode(), before) << "raw mode again";

    pane.keys({"q"});
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.status(), "0\n");
    EXPECT_EQ(pane.modeAfter(), before);
}

TEST(TerminalInTmux, ResizingShowsANoticeWhenTooSmallAndTheGridAtTheTopLeftOtherwise) {
    REQUIRE_TMUX();
    DriverPane pane;
    const Screen expected = patternScreen();
    ASSERT_EQ(screenDifferences(pane.waitForScreen(expected), expected), "");

    pane.resize(60, 20);
    std::string notice;
    EXPECT_TRUE(waitUntil([&] {
        return (notice = pane.rowText(1)).rfind(kTooSmallNotice, 0) == 0;
    })) << notice;

    pane.resize(100, 30);
    const TerminalCapture large = pane.waitForScreen(expected);
    EXPECT_EQ(screenDifferences(large, expected), "") << captureText(large);
    for (int row = kScreenRows + 1; row <= 30; ++row) {
        EXPECT_EQ(DriverPane::rowOf(large, row), "") << "row " << row;
    }
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = kScreenColumns + 1; column <= 100; ++column) {
            EXPECT_EQ(large.cell(row, column).glyph, " ") << "row " << row << " column " << column;
        }
    }
}

TEST(TerminalInTmux, EightyByTwentyFourShowsTheScreenAndKeepsTheReportReadable) {
    REQUIRE_TMUX();
    DriverPane pane("fail", 80, 24);
    const Screen expected = patternScreen();
    const TerminalCapture shown = pane.waitForScreen(expected, 24);
    ASSERT_EQ(screenDifferences(shown, expected, 24), "") << captureText(shown);

    pane.keys({"f"});
    std::string prompt;
    ASSERT_TRUE(waitUntil([&] {
        return (prompt = pane.rowText(24)).rfind("Hit any key to return to system", 0) == 0;
    })) << prompt;
    // The report's lines moved the screen up: the report, one blank row, the prompt.
    EXPECT_EQ(pane.rowText(23), "");
    EXPECT_TRUE(std::regex_search(pane.rowText(22),
                                  std::regex("^File not found in module VELDOR20 at address "
                                             "[0-9A-F]{4}:[0-9A-F]{4} *$")))
        << pane.rowText(22);

    // Keys typed during the prompt's pause are discarded; this one comes after it.
    std::this_thread::sleep_for(500ms);
    pane.keys({"x"});
    ASSERT_TRUE(pane.waitForExit());
    EXPECT_EQ(pane.status(), "0\n");
    EXPECT_EQ(pane.modeAfter(), pane.modeBefore());
}

// The driver with its standard input and output on pipes: nothing of the screen is written, and
// the keys are still read.
ChildRun runWithInput(const std::vector<std::string>& arguments, const std::string& input) {
    return runToEnd({.program = VELDOR_TERMINAL_DRIVER, .arguments = arguments, .keys = input});
}

TEST(TerminalOnPipes, WritesNothingOfTheScreenAndEndsOnQOrTheEndOfInput) {
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"q", "q"},
        {"keys, then q", "ab\x1b[A\x1b\xc3\xbcq"},
        {"no input at all", ""},
        {"keys and the end of input", "abc\x1b[1;"},
    };
    for (const auto& c : cases) {
        const ChildRun result = runWithInput({}, c.input);
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.output, "") << c.name;
    }
    const ChildRun report = runWithInput({"fail"}, "f");
    EXPECT_EQ(report.status, 0);
    EXPECT_TRUE(std::regex_match(report.output,
                                 std::regex("\r\nFile not found in module VELDOR20 at address "
                                            "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
        << report.output;
}

}  // namespace
}  // namespace veldor::testing
