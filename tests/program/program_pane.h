#pragma once
// The built program in a tmux pane, started from a shell script that notes the terminal mode
// before and after the run, the program's process id and its exit status, then stays so that
// the pane can still be read. Before the program starts the script sets the pane title to
// kPaneTitle, so a test can tell whether anything the program wrote changed it.
//
// Header-only, like tmux_session.h, so that any *_test.cpp of this directory can include it.

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/tmux_session.h"
#include "testing/board_builder.h"

namespace veldor::testing {

inline constexpr char kPaneTitle[] = "pane-title-before";

inline bool haveTmux() {
    return runProcess({"tmux", "-V"}).status == 0;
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

inline std::string fileText(const std::string& path) {
    const auto bytes = readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The shell words that run the program ("$1" in a pane's launch text) with every signal at its
// default action, so that what the test runner or tmux ignore does not hide a fault.
inline std::string withDefaultSignals() {
    static const bool envResets = runProcess({"env", "--default-signal", "true"}).status == 0;
    return envResets ? "env --default-signal \"$1\"" : "\"$1\"";
}

// A pane's launch text: `limits` (shell commands such as "ulimit -f 80; "), no core file, every
// signal at its default action.
inline std::string launchWithDefaultSignals(const std::string& limits = "") {
    return limits + "ulimit -c 0; exec " + withDefaultSignals();
}

// The number of bytes in one unit of the shell's "ulimit -f" (512 or 1024), or 0.
inline std::int64_t shellFileSizeUnit() {
    const ProcessResult run = runProcess({"sh", "-c", "ulimit -f 4; cat /proc/self/limits"});
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Max file size", 0) != 0) continue;
        std::istringstream fields(line.substr(13));
        std::int64_t soft = 0;
        return fields >> soft ? soft / 4 : 0;
    }
    return 0;
}

class ProgramPane {
  public:
    // Runs `program` with `workingDirectory` as its current directory. `launch` is the shell
    // text that starts it, with the program as "$1": the program replaces the shell by default;
    // a test may set a limit first ("ulimit -f 4; exec \"$1\"") or put it in a pipeline, where
    // pid() is then the shell's.
    ProgramPane(const std::string& workingDirectory, const std::string& program = VELDOR_BINARY,
                const std::string& launch = "exec \"$1\"")
        : server_("veldor-pane-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_)) {
        writeWholeFile(notes_.path() + "/run.sh",
                       "stty -g > \"$2/before\"\n"
                       "printf '\\033]2;%s\\033\\\\' '" +
                           std::string(kPaneTitle) +
                           "'\n"
                           "sh \"$2/launch.sh\" \"$1\" \"$2\"\n"
                           "status=$?\n"
                           "stty -g > \"$2/after\"\n"
                           // Whole when it appears: a test that sees the file reads it.
                           "echo $status > \"$2/status.tmp\"\n"
                           "mv \"$2/status.tmp\" \"$2/status\"\n"
                           "exec sleep 600\n");
        writeWholeFile(notes_.path() + "/launch.sh",
                       "echo $$ > \"$2/pid.tmp\"; mv \"$2/pid.tmp\" \"$2/pid\"\n" + launch + "\n");
        const std::vector<std::string> start =
            startServerArguments("p", kScreenColumns, kScreenRows, workingDirectory,
                                 {"sh", notes_.path() + "/run.sh", program, notes_.path()});
        tmux(start);
        waitUntil([&] { return std::filesystem::exists(notes_.path() + "/pid"); });
        std::ifstream(notes_.path() + "/pid") >> pid_;
    }
    ~ProgramPane() { runProcess({"tmux", "-L", server_, "kill-server"}); }
    ProgramPane(const ProgramPane&) = delete;
    ProgramPane& operator=(const ProgramPane&) = delete;

    std::string tmux(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"tmux", "-L", server_, "-f", "/dev/null"});
        const auto result = runProcess(arguments);
        if (result.status != 0) throw std::runtime_error("tmux failed: " + arguments[5]);
        return result.output;
    }
    std::string display(const std::string& format) {
        auto text = tmux({"display-message", "-p", "-t", "p", format});
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> arguments = {"send-keys", "-t", "p"};
        arguments.insert(arguments.end(), names.begin(), names.end());
        tmux(arguments);
    }
    // The bytes as they stand, as a paste brings them: written to the terminal in one go, as
    // fast as the program's reads take them, nothing translated.
    void paste(const std::string& bytes) {
        const std::string path = notes_.path() + "/paste";
        writeWholeFile(path, bytes);
        tmux({"load-buffer", "-b", "paste", path});
        tmux({"paste-buffer", "-b", "paste", "-r", "-d", "-t", "p"});
    }
    // Each line typed as it stands, then Enter.
    void typeLines(const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            if (!line.empty()) tmux({"send-keys", "-t", "p", "-l", "--", line});
            keys({"Enter"});
        }
    }

    TerminalCapture capture() {
        TerminalCapture result;
        result.rows = parseCapture(tmux({"capture-pane", "-p", "-e", "-N", "-t", "p"}),
                                   kScreenColumns, kScreenRows);
        std::istringstream(display("#{cursor_y} #{cursor_x}")) >> result.cursorRow >>
            result.cursorColumn;
        ++result.cursorRow, ++result.cursorColumn;
        return result;
    }
    TerminalCapture waitForScreen(const Screen& screen) {
        TerminalCapture shown;
        waitUntil([&] {
            shown = capture();
            return screenDifferences(shown, screen).empty();
        });
        return shown;
    }
    static std::string rowOf(const TerminalCapture& capture, int row) {
        std::string text;
        for (const auto& cell : capture.rows[static_cast<std::size_t>(row - 1)]) text += cell.glyph;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    // Waits until some row of the pane starts with `text`; returns the row, 0 when none did.
    int waitForRowStarting(const std::string& text,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        int found = 0;
        waitUntil(
            [&] {
                const TerminalCapture shown = capture();
                for (int row = 1; row <= kScreenRows; ++row) {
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

    std::string currentMode() {
        return runProcess({"stty", "-F", display("#{pane_tty}"), "-g"}).output;
    }
    std::string modeBefore() { return fileText(notes_.path() + "/before"); }
    std::string modeAfter() { return fileText(notes_.path() + "/after"); }
    bool waitForExit(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
        return waitUntil([&] { return std::filesystem::exists(notes_.path() + "/status"); },
                         timeout);
    }
    bool exited() { return std::filesystem::exists(notes_.path() + "/status"); }
    std::string status() { return fileText(notes_.path() + "/status"); }
    pid_t pid() const { return pid_; }
    // The directory of the pane's notes, where a launch text may leave files of its own.
    const std::string& notesPath() const { return notes_.path(); }

  private:
    static inline int serial_ = 0;
    TempDir notes_;
    std::string server_;
    pid_t pid_ = 0;
};

}  // namespace veldor::testing
