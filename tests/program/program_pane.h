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

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

inline std::string fileText(const std::string& path) {
    const auto bytes = readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}
// The same, or `missing` when there is no such file.
inline std::string fileText(const std::string& path, const std::string& missing) {
    return std::filesystem::exists(path) ? fileText(path) : missing;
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

// The notes of a pane's run: the scripts that start the program and the files they leave.
class PaneNotes {
  public:
    explicit PaneNotes(const std::string& launch) {
        writeWholeFile(run(),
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
        writeWholeFile(dir_.path() + "/launch.sh",
                       "echo $$ > \"$2/launch.pid.tmp\"\n"
                       "mv \"$2/launch.pid.tmp\" \"$2/launch.pid\"\n" +
                           launch + "\n");
    }
    std::string run() const { return dir_.path() + "/run.sh"; }
    const std::string& path() const { return dir_.path(); }

  private:
    TempDir dir_;
};

// The pane's size, and where its program says its process id: the launch shell's own, which the
// program replaces with exec, or a file the program writes (whole, by a rename) under the notes.
// A loaded machine may take its time to start a shell and a program: the id is waited for.
struct PaneShape {
    int columns = kScreenColumns;
    int rows = kScreenRows;
    std::string pidFile = "launch.pid";
    std::chrono::milliseconds startWithin = std::chrono::seconds(30);
};

class ProgramPane : private PaneNotes, public TmuxPane {
  public:
    // Runs `program` with `workingDirectory` as its current directory. `launch` is the shell
    // text that starts it, with the program as "$1" and the notes' directory as "$2": the
    // program replaces the shell by default; a test may set a limit first ("ulimit -f 4; exec
    // \"$1\"") or put it in a pipeline, where pid() is then the shell's. Throws when no process
    // of the pane says its id in time, so that a test never goes on with a program that did not
    // start.
    ProgramPane(const std::string& workingDirectory, const std::string& program = VELDOR_BINARY,
                const std::string& launch = "exec \"$1\"", const PaneShape& shape = {})
        : PaneNotes(launch),
          TmuxPane(workingDirectory, {"sh", run(), program, PaneNotes::path()}, shape.columns,
                   shape.rows) {
        const std::string pidFile = PaneNotes::path() + "/" + shape.pidFile;
        const bool said = waitUntil(
            [&] {
                const std::string text = fileText(pidFile, "");
                if (text.empty() || text.back() != '\n') return false;
                pid_ = static_cast<pid_t>(std::atol(text.c_str()));
                return true;
            },
            shape.startWithin);
        if (!said) {
            throw std::runtime_error("the program did not start in its pane: no process id in " +
                                     shape.pidFile + " within " +
                                     std::to_string(shape.startWithin.count()) + " ms\n" +
                                     captureText(capture()));
        }
        // A program that has already run to its end started too; one that is not the pane's,
        // or not there while the run goes on, did not.
        if (pid_ <= 1 || !waitUntil([&] { return isOfThisPane(pid_) || exited(); },
                                    std::min<std::chrono::milliseconds>(shape.startWithin,
                                                                        std::chrono::seconds(5)))) {
            throw std::runtime_error("the program did not start in its pane: process " +
                                     std::to_string(pid_) + " is not one of the pane's\n" +
                                     captureText(capture()));
        }
    }

    std::string modeBefore() { return fileText(PaneNotes::path() + "/before"); }
    std::string modeAfter() { return fileText(PaneNotes::path() + "/after"); }
    bool waitForExit(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
        return waitUntil([&] { return exited(); }, timeout);
    }
    bool exited() { return std::filesystem::exists(PaneNotes::path() + "/status"); }
    std::string status() { return fileText(PaneNotes::path() + "/status"); }
    // The program's process id, checked to be one of the pane's: never 0 or below.
    pid_t pid() const { return pid_; }
    // Sends `signal` to the program when it is still one of the pane's processes; false when it
    // is not (it has ended) or the signal could not be sent.
    bool sendSignal(int signal) { return isOfThisPane(pid_) && ::kill(pid_, signal) == 0; }
    // The directory of the pane's notes, where a launch text may leave files of its own.
    const std::string& notesPath() const { return PaneNotes::path(); }

  private:
    pid_t pid_ = 0;
};

}  // namespace veldor::testing
