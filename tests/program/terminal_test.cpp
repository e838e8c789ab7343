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

// The driver in a tmux pane, run from a shell that notes the terminal mode before and after it
// and its exit status, then stays so that the pane can still be read.
class DriverPane {
  public:
    explicit DriverPane(const std::string& mode = "pattern", int columns = kScreenColumns,
                        int rows = kScreenRows)
        : server_("veldor-terminal-" + std::to_string(::getpid()) + "-" +
                  std::to_string(++serial_)) {
        writeWholeFile(notes_.path() + "/run.sh",
                       "stty -g > \"$2/before\"\n"
                       "\"$1\" \"$3\" \"$2/pid\"\n"
                       "status=$?\n"
                       "stty -g > \"$2/after\"\n"
                       "echo $status > \"$2/status\"\n"
                       "exec sleep 600\n");
        const std::vector<std::string> start = startServerArguments(
            "t", columns, rows, std::filesystem::current_path().string(),
            {"sh", notes_.path() + "/run.sh", VELDOR_TERMINAL_DRIVER, notes_.path(), mode});
        tmux(start);
        waitUntil([&] { return std::filesystem::exists(notes_.path() + "/pid"); });
        std::ifstream(notes_.path() + "/pid") >> pid_;
    }
    ~DriverPane() { runProcess({"tmux", "-L", server_, "kill-server"}); }

    std::string tmux(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"tmux", "-L", server_, "-f", "/dev/null"});
        const auto result = runProcess(arguments);
        if (result.status != 0) throw std::runtime_error("tmux failed: " + arguments[5]);
        return result.output;
    }
    std::string display(const std::string& format) {
        auto text = tmux({"display-message", "-p", "-t", "t", format});
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> arguments = {"send-keys", "-t", "t"};
        arguments.insert(arguments.end(), names.begin(), names.end());
        tmux(arguments);
    }
    void type(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", "--", text}); }
    void resize(int columns, int rows) {
        tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y",
              std::to_string(rows)});
    }

    TerminalCapture capture() {
        int columns = 0, rows = 0;
        std::istringstream(display("#{pane_width} #{pane_height}")) >> columns >> rows;
        TerminalCapture result;
        result.rows =
            parseCapture(tmux({"capture-pane", "-p", "-e", "-N", "-t", "t"}), columns, rows);
        std::istringstream(display("#{cursor_y} #{cursor_x}")) >> result.cursorRow >>
            result.cursorColumn;
        ++result.cursorRow, ++result.cursorColumn;
        return result;
    }
    TerminalCapture waitForScreen(const Screen& screen, int rows = kScreenRows) {
        TerminalCapture shown;
        waitUntil([&] {
            shown = capture();
            return screenDifferences(shown, screen, rows).empty();
        });
        return shown;
    }
    std::string rowText(int row) { return rowOf(capture(), row); }
    static std::string rowOf(const TerminalCapture& capture, int row) {
        std::string text;
        for (const auto& cell : capture.rows[static_cast<std::size_t>(row - 1)]) text += cell.glyph;
        return text;
    }

    // The pane's terminal mode as `stty -g` prints it, read from outside.
    std::string currentMode() {
        return runProcess({"stty", "-F", display("#{pane_tty}"), "-g"}).output;
    }
    std::string modeBefore() { return fileText(notes_.path() + "/before"); }
    std::string modeAfter() { return fileText(notes_.path() + "/after"); }
    bool waitForExit() {
        return waitUntil([&] { return std::filesystem::exists(notes_.path() + "/status"); });
    }
    std::string status() { return fileText(notes_.path() + "/status"); }
    pid_t pid() const { return pid_; }
    std::string ttyPath() { return display("#{pane_tty}"); }

  private:
    static inline int serial_ = 0;
    TempDir notes_;
    std::string server_;
    pid_t pid_ = 0;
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
    EXPECT_EQ(pane.rowText(kPrintedRow),
              "A\u2190[2JB\u2190]2;changedC\u2190[31mD" + std::string(kScreenColumns - 24, ' '));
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
        {"C-z", "26"},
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
        expected.resize(kScreenColumns, ' ');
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
            ::kill(pane.pid(), way.signal);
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

    ::kill(pane.pid(), SIGTSTP);
    EXPECT_TRUE(waitUntil([&] { return pane.currentMode() == before; }))
        << "the mode is not restored while stopped";
    // Something else draws on the terminal meanwhile.
    {
        std::ofstream tty(pane.ttyPath());
        tty << "\x1b[0m\x1b[2J\x1b[Hsomething else" << std::flush;
    }
    ASSERT_TRUE(waitUntil([&] { return pane.rowText(1).rfind("something else", 0) == 0; }));

    ::kill(pane.pid(), SIGCONT);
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
        EXPECT_EQ(DriverPane::rowOf(large, row), std::string(100, ' ')) << "row " << row;
    }
    for (int row = 1; row <= kScreenRows; ++row) {
        EXPECT_EQ(DriverPane::rowOf(large, row).substr(DriverPane::rowOf(large, row).size() - 20),
                  std::string(20, ' '))
            << "row " << row;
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
    EXPECT_EQ(pane.rowText(23), std::string(kScreenColumns, ' '));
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
ProcessResult runWithInput(const std::vector<std::string>& argv, const std::string& input) {
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    const ssize_t written = ::write(toChild[1], input.data(), input.size());
    EXPECT_EQ(written, static_cast<ssize_t>(input.size()));
    ::close(toChild[1]);
    ProcessResult result;
    char chunk[4096];
    for (ssize_t got; (got = ::read(fromChild[0], chunk, sizeof chunk)) > 0;) {
        result.output.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fromChild[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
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
        const ProcessResult result = runWithInput({VELDOR_TERMINAL_DRIVER}, c.input);
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.output, "") << c.name;
    }
    const ProcessResult report = runWithInput({VELDOR_TERMINAL_DRIVER, "fail"}, "f");
    EXPECT_EQ(report.status, 0);
    EXPECT_TRUE(std::regex_match(report.output,
                                 std::regex("\r\nFile not found in module VELDOR20 at address "
                                            "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
        << report.output;
}

}  // namespace
}  // namespace veldor::testing
