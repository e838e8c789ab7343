#pragma once
// Runs a program in a real terminal emulator for end-to-end tests: a private tmux server
// (its own socket name, no configuration file, no status line, escape-time 0) with one pane of
// the asked size. Keys go in with send-keys; the pane comes back from capture-pane as a grid of
// cells with their glyphs and SGR colours, ready to compare with an in-process screen model.
//
// Everything is header-only so that any *_test.cpp of this directory can include it.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/screen.h"
#include "program/program_child.h"
#include "system/program_end.h"
#include "testing/board_builder.h"
#include "testing/program_harness.h"
#include "text/cp437.h"

namespace veldor::testing {

struct ProcessResult {
    int status = -1;  // the exit status, or -1 when the process did not exit normally
    std::string output;
    std::string errors;
};

// Runs argv[0] (a path, or a name looked up on PATH) with the arguments, without a shell, to
// its end; its standard input is empty. Throws ChildNotStarted when it could not be started.
inline ProcessResult runProcess(const std::vector<std::string>& argv) {
    const ChildRun run =
        runToEnd({.program = argv.at(0), .arguments = {argv.begin() + 1, argv.end()}});
    return {run.status, run.output, run.errors};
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
// read `keys` and waits for the next one: the same start-up and command loop as the
// program's, run in-process on the scripted console.
inline Screen inProcessScreen(const std::string& boardRoot, const std::vector<Key>& keys = {}) {
    ProgramRun run(boardRoot);
    for (const Key key : keys) run.backend.pushKey(key);
    const ProgramEnd end = run.start();
    if (end.kind != ProgramEnd::Kind::Normal) {
        throw std::runtime_error("the in-process run ended with " + errorReportLine(end));
    }
    return run.backend.lastFrame;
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

// True when the command runs here and exits 0 (a missing program is no failure here).
inline bool canRun(const std::vector<std::string>& argv) {
    try {
        return runProcess(argv).status == 0;
    } catch (const ChildNotStarted&) {
        return false;
    }
}

inline bool haveTmux() {
    return canRun({"tmux", "-V"});
}

// The first statement of a test that drives the program in tmux: without tmux it skips, saying so.
#define REQUIRE_TMUX()                                                 \
    do {                                                               \
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed here"; \
    } while (0)

template <typename Condition>
bool waitUntil(Condition condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The parent process id of `pid` from /proc, or 0 when there is no such process.
inline pid_t parentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(stat.substr(end + 1));
    char state = 0;
    pid_t parent = 0;
    return fields >> state >> parent ? parent : 0;
}

// True when `pid` is `ancestor` or a process below it.
inline bool isOrDescendsFrom(pid_t pid, pid_t ancestor) {
    if (pid <= 1 || ancestor <= 1) return false;
    for (int depth = 0; depth < 32 && pid > 1; ++depth) {
        if (pid == ancestor) return true;
        pid = parentOf(pid);
    }
    return false;
}

// Every tmux server a test process starts is named to one watcher of that process: a shell in
// a session of its own that collects the names from a socket and, once the socket ends, kills
// every server named. The socket ends when the test process is gone, however it ended (killed
// by CTest's timeout or a signal included), so no server and no program of its panes outlives
// it; a server the test has already killed is gone by then and its kill does nothing.
inline void killWhenThisProcessEnds(const std::string& server) {
    static pid_t owner = 0;
    static int socket = -1;
    if (owner != ::getpid()) {
        // A forked test process has a watcher of its own; the one inherited is its parent's.
        if (socket >= 0) ::close(socket);
        socket = -1;
        owner = ::getpid();
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            throw std::runtime_error("socketpair failed");
        }
        static const char* const kWatcher =
            "while read -r name; do names=\"$names $name\"; done; "
            "for name in $names; do "
            "socket=$(tmux -L \"$name\" display-message -p '#{socket_path}') && "
            "tmux -L \"$name\" kill-server && rm -f \"$socket\"; done";
        const pid_t child = ::fork();
        if (child < 0) throw std::runtime_error("fork failed");
        if (child == 0) {
            // Out of the test's session and process group, so that what ends the test (a
            // signal to its group, a hang-up of its terminal) leaves the watcher to do its work;
            // and not the test's child, so that nothing of the test ever waits for it.
            ::setsid();
            if (::fork() != 0) ::_exit(0);
            const int nothing = ::open("/dev/null", O_RDWR);
            ::dup2(ends[1], STDIN_FILENO);
            ::dup2(nothing, STDOUT_FILENO);
            ::dup2(nothing, STDERR_FILENO);
            ::close_range(3, ~0U, 0);
            ::execl("/bin/sh", "sh", "-c", kWatcher, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        socket = ends[0];
    }
    const std::string line = server + "\n";
    if (::send(socket, line.data(), line.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(line.size())) {
        throw std::runtime_error("the watcher of the tmux servers is gone");
    }
}

// One private tmux server (its own socket name, no configuration file, no status line,
// escape-time 0) with one pane of the asked size running `command` (argv form, no shell). The
// pane's process is checked to be there before the constructor returns; what it runs is killed
// with the server when the pane goes, or when the test process ends without it.
class TmuxPane {
  public:
    TmuxPane(const std::string& workingDirectory, const std::vector<std::string>& command,
             int columns = kScreenColumns, int rows = kScreenRows)
        : server_(uniqueServerName()) {
        killWhenThisProcessEnds(server_);
        try {
            tmux(startServerArguments("pane", columns, rows, workingDirectory, command));
            std::istringstream(display("#{pane_pid} #{socket_path}")) >> panePid_ >> socket_;
        } catch (const std::exception& error) {
            runProcess({"tmux", "-L", server_, "kill-server"});
            throw std::runtime_error(std::string("the tmux pane did not start: ") + error.what());
        }
        if (panePid_ <= 1) {
            runProcess({"tmux", "-L", server_, "kill-server"});
            throw std::runtime_error("the tmux pane did not start: its process id is " +
                                     std::to_string(panePid_));
        }
    }
    ~TmuxPane() {
        runProcess({"tmux", "-L", server_, "kill-server"});
        // A server that is killed leaves its socket behind.
        if (socket_.ends_with("/" + server_)) ::unlink(socket_.c_str());
    }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // One tmux command on this server; its standard output. Throws when tmux fails.
    std::string tmux(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"tmux", "-L", server_, "-f", "/dev/null"});
        const ProcessResult result = runProcess(arguments);
        if (result.status != 0) {
            throw std::runtime_error("tmux " + arguments[5] + " failed: " + result.errors);
        }
        return result.output;
    }
    // A format of tmux's display-message for the pane ("#{pane_tty}").
    std::string display(const std::string& format) {
        auto text = tmux({"display-message", "-p", "-t", "pane", format});
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // Keys by tmux's names ("Right", "Enter", "q").
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> arguments = {"send-keys", "-t", "pane"};
        arguments.insert(arguments.end(), names.begin(), names.end());
        tmux(arguments);
    }
    // Text typed as it stands.
    void type(const std::string& text) { tmux({"send-keys", "-t", "pane", "-l", "--", text}); }
    // Each line typed as it stands, then Enter.
    void typeLines(const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            if (!line.empty()) type(line);
            keys({"Enter"});
        }
    }
    // The bytes as they stand, as a paste brings them: written to the terminal in one go, as
    // fast as the program's reads take them, nothing translated.
    void paste(const std::string& bytes) {
        const std::string path = pasteDirectory_.path() + "/paste";
        writeWholeFile(path, bytes);
        tmux({"load-buffer", "-b", "paste", path});
        tmux({"paste-buffer", "-b", "paste", "-r", "-d", "-t", "pane"});
    }
    void resize(int columns, int rows) {
        tmux({"resize-window", "-t", "pane", "-x", std::to_string(columns), "-y",
              std::to_string(rows)});
    }

    // The pane as it is now, at its present size.
    TerminalCapture capture() {
        TerminalCapture result;
        int columns = 0, rows = 0;
        std::istringstream(display("#{pane_width} #{pane_height} #{cursor_y} #{cursor_x}")) >>
            columns >> rows >> result.cursorRow >> result.cursorColumn;
        ++result.cursorRow, ++result.cursorColumn;
        result.rows =
            parseCapture(tmux({"capture-pane", "-p", "-e", "-N", "-t", "pane"}), columns, rows);
        return result;
    }
    // Captures until `done` holds or the time is up; returns the last capture either way.
    TerminalCapture waitFor(const std::function<bool(const TerminalCapture&)>& done,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        TerminalCapture shown;
        waitUntil(
            [&] {
                shown = capture();
                return done(shown);
            },
            timeout);
        return shown;
    }
    // Waits until the pane shows the screen model in rows 1 to `rows`.
    TerminalCapture waitForScreen(const Screen& screen, int rows = kScreenRows,
                                  CompareCursor cursor = CompareCursor::Yes) {
        return waitFor([&](const TerminalCapture& shown) {
            return screenDifferences(shown, screen, rows, cursor).empty();
        });
    }
    // The glyphs of a row, without the blanks at its end.
    static std::string rowOf(const TerminalCapture& capture, int row) {
        std::string text;
        for (const auto& cell : capture.rows[static_cast<std::size_t>(row - 1)]) text += cell.glyph;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    std::string rowText(int row) { return rowOf(capture(), row); }
    // Waits until some row of the pane starts with `text`; returns the row, 0 when none did.
    int waitForRowStarting(const std::string& text,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        int found = 0;
        waitFor(
            [&](const TerminalCapture& shown) {
                for (int row = 1; row <= static_cast<int>(shown.rows.size()); ++row) {
                    if (rowOf(shown, row).rfind(text, 0) == 0) {
                        found = row;
                        return true;
                    }
                }
                return false;
            },
            timeout);
        return found;
    }

    // The pane's terminal and its mode as `stty -g` prints it, read from outside.
    std::string ttyPath() { return display("#{pane_tty}"); }
    std::string currentMode() { return runProcess({"stty", "-F", ttyPath(), "-g"}).output; }

    const std::string& serverName() const { return server_; }
    // The pane's own process, as tmux started it: never 0 or below.
    pid_t panePid() const { return panePid_; }
    // True when `pid` is a live process of this pane: its own process or one below it.
    bool isOfThisPane(pid_t pid) const { return isOrDescendsFrom(pid, panePid_); }
    // Sends `signal` to the pane's own process while it is there; false when it has gone or
    // the signal could not be sent.
    bool sendSignal(int signal) { return isOfThisPane(panePid_) && ::kill(panePid_, signal) == 0; }

  private:
    static std::string uniqueServerName() {
        static int counter = 0;
        return "veldor-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    }

    std::string server_;
    std::string socket_;
    pid_t panePid_ = 0;
    TempDir pasteDirectory_;
};

}  // namespace veldor::testing
