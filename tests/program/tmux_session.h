#pragma once
// Runs a program in a real terminal emulator for end-to-end tests: a private tmux server
// (its own socket name, no configuration file, no status line, escape-time 0) with one pane of
// the asked size. Keys go in with send-keys; the pane comes back from capture-pane as a grid of
// cells with their glyphs and SGR colours, ready to compare with an in-process screen model.
//
// Everything is header-only so that any *_test.cpp of this directory can include it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/cp437.h"
#include "system/program_end.h"
#include "console/screen.h"
#include "console/scripted_backend.h"
#include "core/command_loop.h"
#include "session/session.h"
#include "core/startup.h"
#include "testing/board_builder.h"

namespace veldor::testing {

struct ProcessResult {
    int status = -1;  // the exit status, or -1 when the process did not exit normally
    std::string output;
};

// Runs argv[0] with the arguments, without a shell; standard output is captured, standard error
// goes where the test's goes.
inline ProcessResult runProcess(const std::vector<std::string>& argv) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    ProcessResult result;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        result.output.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// One cell of the terminal as capture-pane shows it. Colours are SGR numbers: 30-37 or 90-97
// for the foreground, 40-47 or 100-107 for the background, -1 for the terminal's default.
struct TerminalCell {
    std::string glyph = " ";  // one character in UTF-8
    int foreground = -1;
    int background = -1;
    bool blink = false;
    bool otherAttributes = false;  // bold, reverse, underline, 256 or true colours: never wanted
    friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

struct TerminalCapture {
    std::vector<std::vector<TerminalCell>> rows;  // rows[r - 1][c - 1]
    int cursorRow = 0;                            // from 1
    int cursorColumn = 0;                         // from 1
    const TerminalCell& cell(int row, int column) const { return rows[row - 1][column - 1]; }
};

// The cells of `capture-pane -p -e -N` output, `rows` lines of `columns` cells. The SGR state
// carries from cell to cell and line to line, as tmux writes only the changes; cells a line
// does not reach were never written and have the default colours.
inline std::vector<std::vector<TerminalCell>> parseCapture(std::string_view text, int columns,
                                                           int rows) {
    std::vector<std::vector<TerminalCell>> grid;
    TerminalCell state;
    std::vector<TerminalCell> line;
    auto applySgr = [&state](std::string_view parameters) {
        std::vector<int> values;
        std::size_t start = 0;
        while (start <= parameters.size()) {
            std::size_t end = parameters.find_first_of(";:", start);
            if (end == std::string_view::npos) end = parameters.size();
            const auto part = parameters.substr(start, end - start);
            int value = 0;
            for (char digit : part) value = value * 10 + (digit - '0');
            values.push_back(value);
            start = end + 1;
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int v = values[i];
            if (v == 0) {
                state = TerminalCell{};
            } else if (v == 5) {
                state.blink = true;
            } else if (v == 25) {
                state.blink = false;
            } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
                state.foreground = v;
            } else if (v == 39) {
                state.foreground = -1;
            } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
                state.background = v;
            } else if (v == 49) {
                state.background = -1;
            } else if (v == 38 || v == 48) {
                state.otherAttributes = true;
                if (i + 1 < values.size()) i += values[i + 1] == 5 ? 2 : 4;
            } else {
                state.otherAttributes = true;
            }
        }
    };
    auto endLine = [&] {
        line.resize(static_cast<std::size_t>(columns), TerminalCell{});
        grid.push_back(std::move(line));
        line.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
            if (end < text.size() && text[end] == 'm') applySgr(text.substr(i + 2, end - i - 2));
            i = end + 1;
        } else if (byte == '\n') {
            endLine();
            ++i;
        } else {
            std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            TerminalCell cell = state;
            cell.glyph = std::string(text.substr(i, length));
            line.push_back(cell);
            i += length;
        }
    }
    if (!line.empty()) endLine();
    grid.resize(static_cast<std::size_t>(rows),
                std::vector<TerminalCell>(static_cast<std::size_t>(columns)));
    return grid;
}

// What the terminal must show for one cell of the screen model: the character's code page 437
// glyph (byte 0 is a blank), PC colour n as ANSI colour (0,4,2,6,1,5,3,7)[n mod 8], foregrounds
// 8 to 15 bright.
inline TerminalCell expectedCell(const Cell& cell) {
    static constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    TerminalCell expected;
    expected.glyph = std::string(cp437::glyphUtf8(cell.character));
    const int foreground = cell.attribute.foreground();
    expected.foreground = (foreground < 8 ? 30 : 90) + kAnsiOfPc[foreground % 8];
    expected.background = 40 + kAnsiOfPc[cell.attribute.background()];
    expected.blink = cell.attribute.blink();
    return expected;
}

inline std::string describe(const TerminalCell& cell) {
    std::ostringstream out;
    out << "'" << cell.glyph << "' fg " << cell.foreground << " bg " << cell.background
        << (cell.blink ? " blink" : "") << (cell.otherAttributes ? " +other" : "");
    return out.str();
}

// Whether a cell looks as expected: the same glyph in the same colours, where a blank shows only
// its background (its foreground and blinking cannot be seen, so the program need not send them).
inline bool showsAs(const TerminalCell& shown, const TerminalCell& expected) {
    if (expected.glyph == " ") {
        return shown.glyph == " " && shown.background == expected.background &&
               !shown.otherAttributes;
    }
    return shown == expected;
}

enum class CompareCursor { No, Yes };

// Empty when rows 1 to `rows` of the capture show the screen model cell for cell, glyphs and
// colours, and the terminal's cursor stands where the model's visible cursor does; otherwise
// the first differences, one a line.
inline std::string screenDifferences(const TerminalCapture& capture, const Screen& screen,
                                     int rows = kScreenRows,
                                     CompareCursor cursor = CompareCursor::Yes) {
    std::ostringstream out;
    int differences = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const TerminalCell expected = expectedCell(screen.cell(row, column));
            const TerminalCell& shown = capture.cell(row, column);
            if (showsAs(shown, expected)) continue;
            if (++differences <= 12) {
                out << "row " << row << " column " << column << ": shown " << describe(shown)
                    << ", expected " << describe(expected) << "\n";
            }
        }
    }
    if (differences > 12) out << "... " << differences << " cells differ in all\n";
    if (cursor == CompareCursor::Yes && (capture.cursorRow != screen.cursorRow() ||
                                         capture.cursorColumn != screen.visibleCursorColumn())) {
        out << "cursor at row " << capture.cursorRow << " column " << capture.cursorColumn
            << ", expected row " << screen.cursorRow() << " column " << screen.visibleCursorColumn()
            << "\n";
    }
    return out.str();
}

// The plain text of a capture's rows, for failure messages and screen dumps.
inline std::string captureText(const TerminalCapture& capture) {
    std::string text;
    for (const auto& row : capture.rows) {
        for (const auto& cell : row) text += cell.glyph;
        text += "\n";
    }
    return text;
}

// The screen the program shows on the board whose VELDOR.CFG is in `boardRoot` once it has
// read `keys` (in the key poll's form) and waits for the next one: the same start-up and
// command loop as the program's, run in-process on the scripted console.
inline Screen inProcessScreen(const std::string& boardRoot,
                              const std::vector<std::string>& keys = {}) {
    ScopedWorkingDirectory inBoard(boardRoot);
    ScriptedBackend backend;
    for (const auto& key : keys) backend.pushKey(key);
    Console console(backend);
    Session session(console);
    try {
        console.clearScreen();
        startUp(session);
        runCommandLoop(session);
    } catch (const ProgramEnd& end) {
        if (end.kind != ProgramEnd::Kind::Normal) {
            throw std::runtime_error("the in-process run ended with " + errorReportLine(end));
        }
    }
    return backend.lastFrame;
}

// The tmux arguments (after "tmux -L <server> -f /dev/null") that start a private server with
// no status line and escape-time 0, then one detached session `name` of the given size in
// `workingDirectory`, running `command` (argv form, no shell). The options are set before the
// session exists, so the program starts at its size.
inline std::vector<std::string> startServerArguments(const std::string& name, int columns, int rows,
                                                     const std::string& workingDirectory,
                                                     const std::vector<std::string>& command) {
    std::vector<std::string> arguments = {"start-server"};
    for (const std::vector<std::string>& next : std::vector<std::vector<std::string>>{
             {"set", "-g", "status", "off"},
             {"set", "-g", "escape-time", "0"},
             {"new-session", "-d", "-s", name, "-x", std::to_string(columns), "-y",
              std::to_string(rows), "-c", workingDirectory, "--"}}) {
        arguments.push_back(";");
        arguments.insert(arguments.end(), next.begin(), next.end());
    }
    // tmux hands a command of one word to the user's shell, which may run it as a child, so
    // that the pane's process would be the shell; env makes it two words, which tmux runs
    // itself, and then becomes the command in the same process.
    if (command.size() == 1) arguments.push_back("env");
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

class TmuxSession {
  public:
    // Starts `command` (argv form, no shell) in `workingDirectory`, in a pane of the given size.
    TmuxSession(const std::string& workingDirectory, const std::vector<std::string>& command,
                int columns = kScreenColumns, int rows = kScreenRows)
        : server_(uniqueServerName()), columns_(columns), rows_(rows) {
        std::vector<std::string> argv = {"tmux", "-L", server_, "-f", "/dev/null"};
        const auto start = startServerArguments("veldor", columns, rows, workingDirectory, command);
        argv.insert(argv.end(), start.begin(), start.end());
        if (runProcess(argv).status != 0) {
            runProcess({"tmux", "-L", server_, "kill-server"});
            throw std::runtime_error("tmux did not start");
        }
    }
    ~TmuxSession() { runProcess({"tmux", "-L", server_, "kill-server"}); }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Keys by tmux's names ("Right", "Enter", "q").
    void sendKeys(const std::vector<std::string>& keys) {
        std::vector<std::string> argv = {"tmux", "-L", server_, "send-keys", "-t", "veldor"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        tmux(argv);
    }
    // Text typed as it stands.
    void typeText(const std::string& text) {
        tmux({"tmux", "-L", server_, "send-keys", "-t", "veldor", "-l", "--", text});
    }

    TerminalCapture capture() {
        TerminalCapture result;
        const auto text =
            tmux({"tmux", "-L", server_, "capture-pane", "-p", "-e", "-N", "-t", "veldor"});
        result.rows = parseCapture(text, columns_, rows_);
        std::istringstream cursor(display("#{cursor_y} #{cursor_x}"));
        cursor >> result.cursorRow >> result.cursorColumn;
        ++result.cursorRow, ++result.cursorColumn;
        return result;
    }

    // A format of tmux's display-message for the pane ("#{pane_pid}").
    std::string display(const std::string& format) {
        auto text = tmux({"tmux", "-L", server_, "display-message", "-p", "-t", "veldor", format});
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    pid_t panePid() { return static_cast<pid_t>(std::stol(display("#{pane_pid}"))); }

    // Captures until `done` holds or the time is up; returns the last capture either way.
    TerminalCapture waitFor(const std::function<bool(const TerminalCapture&)>& done,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            TerminalCapture shown = capture();
            if (done(shown) || std::chrono::steady_clock::now() > deadline) return shown;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Waits until the pane shows the screen model in rows 1 to `rows`.
    TerminalCapture waitForScreen(const Screen& screen, int rows = kScreenRows,
                                  CompareCursor cursor = CompareCursor::Yes) {
        return waitFor([&](const TerminalCapture& shown) {
            return screenDifferences(shown, screen, rows, cursor).empty();
        });
    }

  private:
    static std::string uniqueServerName() {
        static std::atomic<int> counter{0};
        return "veldor-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    }
    static std::string tmux(const std::vector<std::string>& argv) {
        auto result = runProcess(argv);
        if (result.status != 0) throw std::runtime_error("tmux failed: " + argv[3]);
        return result.output;
    }

    std::string server_;
    int columns_;
    int rows_;
};

}  // namespace veldor::testing
