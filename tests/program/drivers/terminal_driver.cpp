// Draws the test pattern through the console and the real terminal back end, then shows each
// key it reads until "q". With "fail" as its first argument, "f" ends it with a run-time error
// report from row 24; a second argument names a file to write the process id into. On a
// terminal it runs as a foreground job of its own, so that a stop signal stops it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/error_report.h"
#include "console/terminal_backend.h"
#include "program/drivers/terminal_pattern.h"
#include "system/numbered_files.h"
#include "system/program_end.h"

namespace {

// Makes the calling process the foreground process group of the terminal on standard input.
void takeTerminal() {
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    ::signal(SIGTTOU, SIG_DFL);
}

// Goes on as a foreground job of its own, the way an interactive shell starts a program: the
// caller's shell runs scripts without job control, and a process group whose parents are all
// inside it is never stopped by SIGTSTP. The first process waits for the job and passes on how
// it ended.
void becomeForegroundJob() {
    if (!::isatty(STDIN_FILENO)) return;
    const pid_t job = ::fork();
    if (job < 0) return;
    if (job == 0) {
        ::setpgid(0, 0);
        takeTerminal();
        return;
    }
    ::setpgid(job, job);
    int status = 0;
    while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    takeTerminal();
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veldor;
    const std::string mode = argc > 1 ? argv[1] : "pattern";
    becomeForegroundJob();
    if (argc > 2) {
        // Whole when it appears: the test reads it as soon as it sees it.
        const std::string written = std::string(argv[2]) + ".tmp";
        std::ofstream(written) << ::getpid() << "\n";
        std::rename(written.c_str(), argv[2]);
    }

    TerminalBackend terminal;
    Console console(terminal);
    FileTable files;
    try {
        console.clearScreen();
        testing::drawPattern(console.screen());
        for (int count = 1;; ++count) {
            const Key key = console.waitKey();
            if (key == key::ordinary('q')) endProgram();
            if (key == key::ordinary('f') && mode == "fail") {
                console.placeCursor(24, 1);
                fatalError(ErrorCode::FileNotFound);
            }
            testing::showKey(console.screen(), count, key);
        }
    } catch (const ProgramEnd& end) {
        const int status = finishProgram(console, files, end);
        terminal.restore();
        return status;
    }
}
