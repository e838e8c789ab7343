#pragma once
// A DOS emulator (the dosbox package) run headless beside a board, with the project's own DOS
// program CALLER.COM (dos/caller.asm) on a drive of its own: C: is the board's data directory,
// D: a directory of the emulator's that holds CALLER.COM and every file the DOS program's output
// goes to. The emulator's configuration, its home directory and D: all lie in a temporary
// directory, so that a run writes nothing outside it and the board directory only where the DOS
// program writes. Every run has a bound: an emulator that does not end in time is killed, and
// the test fails saying so.
//
// Header-only, like tmux_session.h, so that any *_test.cpp of this directory can include it.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "program/program_child.h"
#include "program/program_pane.h"
#include "program/tmux_session.h"
#include "testing/board_builder.h"

#ifndef VELDOR_DOS_CALLER
#define VELDOR_DOS_CALLER ""
#endif

namespace veldor::testing {

// True when `name` is an executable file in a directory of PATH.
inline bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path ? path : "");
    for (std::string directory; std::getline(directories, directory, ':');) {
        if (directory.empty()) directory = ".";
        // Appended, not "+": g++ 12 warns falsely (-Wrestrict) on a literal joined to a string.
        directory.append("/").append(name);
        if (::access(directory.c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Why the emulator tests cannot run here, or nothing when they can.
inline std::optional<std::string> dosEmulatorMissing() {
    if (std::string(VELDOR_DOS_CALLER).empty()) {
        return "nasm is not installed here (package nasm): the DOS program was not built";
    }
    if (!onPath("dosbox")) return "dosbox is not installed here (package dosbox)";
    return std::nullopt;
}

// The first statement of a test that runs the DOS program: without the emulator or the
// assembler it skips, saying which package is missing.
#define REQUIRE_DOS_EMULATOR()                                                   \
    do {                                                                         \
        if (const auto missing = dosEmulatorMissing()) GTEST_SKIP() << *missing; \
    } while (0)

// The name in `directory` equal to `name` when the letters A to Z are compared without regard
// to case, or "" when there is none (the first one found when there are several).
inline std::string nameInAnyCase(const std::string& directory, const std::string& name) {
    const auto fold = [](std::string text) {
        for (char& c : text) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return text;
    };
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        const std::string found = item.path().filename().string();
        if (fold(found) == fold(name)) return found;
    }
    return "";
}

// A line of the emulator's autoexec that runs CALLER.COM with `arguments`, its standard output
// to D:\`output`.
inline std::string callerLine(const std::string& arguments, const std::string& output) {
    return "D:\\CALLER.COM " + arguments + " > D:\\" + output;
}

class DosEmulator {
  public:
    // A run takes under a second on an idle machine; the bound is for a loaded one.
    static constexpr std::chrono::seconds kRunBound{90};

    explicit DosEmulator(const std::string& boardDirectory) : board_(boardDirectory) {
        std::filesystem::create_directory(home());
        std::filesystem::create_directory(drive());
        std::filesystem::copy_file(VELDOR_DOS_CALLER, drive() + "/CALLER.COM");
    }
    ~DosEmulator() = default;  // a run still going is killed with its ChildProgram
    DosEmulator(const DosEmulator&) = delete;
    DosEmulator& operator=(const DosEmulator&) = delete;

    // Runs the autoexec `lines` (after C: and D: are mounted and C: is the current drive) to
    // the emulator's end.
    void run(const std::vector<std::string>& lines) {
        start(lines);
        finish();
    }
    // Starts the same and returns at once; finish() waits for the end.
    void start(const std::vector<std::string>& lines) {
        if (running_) throw std::logic_error("the emulator is already running");
        writeConfiguration(lines);
        running_ = std::make_unique<ChildProgram>(ChildSetup{
            .program = "env",
            .arguments = {"-u", "DISPLAY", "HOME=" + home(), "SDL_VIDEODRIVER=dummy",
                          "SDL_AUDIODRIVER=dummy", "dosbox", "-conf", configuration(),
                          "-noconsole"},
        });
    }
    void finish() {
        if (!running_) throw std::logic_error("the emulator is not running");
        const bool ended = running_->waitForEnd(kRunBound);
        log_ = running_->output() + running_->errors();
        const int status = running_->exitStatus();
        running_.reset();
        if (!ended) {
            throw std::runtime_error("dosbox did not end within " +
                                     std::to_string(kRunBound.count()) + " s; killed\n" + log_);
        }
        if (status != 0) {
            throw std::runtime_error("dosbox ended with status " + std::to_string(status) + "\n" +
                                     log_);
        }
    }

    // The text the DOS program wrote to D:\`name`, found in any letter case; `missing` when
    // there is no such file.
    std::string output(const std::string& name, const std::string& missing = "(no file)") const {
        const std::string found = nameInAnyCase(drive(), name);
        return found.empty() ? missing : fileText(drive() + "/" + found);
    }
    // Waits until D:\`name` exists (a redirection creates its file as its command starts).
    bool waitForOutput(const std::string& name) {
        return waitUntil([&] { return !nameInAnyCase(drive(), name).empty(); }, kRunBound);
    }
    // Makes D:\`name` exist, for CALLER's G to find: an upper-case name the emulator opens
    // even when it read the drive's directory before the file was there.
    void signal(const std::string& name) { writeWholeFile(drive() + "/" + name, "go\r\n"); }
    // What the emulator printed, for failure messages.
    const std::string& log() const { return log_; }
    // The running emulator's process id (env has become dosbox), or 0 when none runs.
    pid_t pid() const { return running_ ? running_->pid() : 0; }

  private:
    std::string home() const { return dir_.path() + "/home"; }
    std::string drive() const { return dir_.path() + "/drive"; }
    std::string configuration() const { return dir_.path() + "/dosbox.conf"; }

    // No window, no sound, no joystick: nothing that needs a device of the machine.
    void writeConfiguration(const std::vector<std::string>& lines) const {
        std::string text =
            "[sdl]\noutput=surface\n"
            "[mixer]\nnosound=true\n"
            "[sblaster]\nsbtype=none\n"
            "[gus]\ngus=false\n"
            "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
            "[joystick]\njoysticktype=none\n"
            "[midi]\nmpu401=none\n"
            "[autoexec]\n"
            "mount c \"" +
            board_ + "\"\nmount d \"" + drive() + "\"\nc:\n";
        for (const auto& line : lines) text += line + "\n";
        text += "exit\n";
        writeWholeFile(configuration(), text);
    }

    TempDir dir_;
    std::string board_;
    std::unique_ptr<ChildProgram> running_;
    std::string log_;
};

}  // namespace veldor::testing
