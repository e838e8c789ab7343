#pragma once
// A program as a child process on pipes: the one way the tests start a process and wait for it.
// It is started the way a hostile parent might start it, or a script: every signal's disposition
// reset to the default (or set to ignored, as nohup leaves SIGHUP) and the signal mask emptied
// (whatever the test runner ignores or blocks), resource limits set, a standard descriptor left
// closed, arguments given, and as an ordinary user when the tests run as root. The keys are in
// its input pipe before it starts, so its first read takes as many as it asks for. Standard
// output and standard error are read while it runs, so a long output never fills a pipe;
// standard error may be a pseudo-terminal of its own instead.
//
// A child that does not get as far as its program (a step of the set-up failed, or the exec)
// says which step through a pipe of its own, and the constructor throws ChildNotStarted naming
// it: a test never goes on with a process it did not start. The child is killed when the test
// process that started it is gone, however that ended.
//
// Header-only, like tmux_session.h, so that any *_test.cpp of this directory can include it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/board_builder.h"
#include "testing/ordinary_user.h"

namespace veldor::testing {

struct ChildSetup {
    std::string program = VELDOR_BINARY;   // a path, or a name looked up on PATH
    std::string directory{};               // the working directory; "" keeps the test's
    std::vector<std::string> arguments{};  // after the program's name
    std::string keys{};                    // in the input pipe before the start
    int closedDescriptor = -1;             // 0, 1 or 2: closed before the exec
    bool inputStaysOpen = false;           // the pipe ends only at closeInput()
    bool outputClosed = false;             // the output pipe's reader is gone
    bool errorsOnTerminal = false;         // standard error a pseudo-terminal
    // All three standard descriptors on a pseudo-terminal of its own, its controlling terminal
    // (the child leads a session of its own): what it sends to the terminal is its output. No
    // keys then: what is typed at a terminal comes back as its echo.
    bool onTerminal = false;
    bool asOrdinaryUser = false;                   // as uid and gid 65534 when the test is root
    std::vector<int> ignoredSignals{};             // SIG_IGN instead of the default
    std::vector<std::pair<int, rlim_t>> limits{};  // setrlimit(resource, {value, value})
};

// The step at which a child stopped short of its program.
enum class ChildStep : int {
    Limits = 1,    // setrlimit
    DropRights,    // setgroups, setgid, setuid
    ReachProgram,  // the program is not executable for the user the child runs as
    Descriptors,   // standard error's terminal, dup2
    Directory,     // chdir
    Exec,          // execvp
};

inline const char* describe(ChildStep step) {
    switch (step) {
        case ChildStep::Limits:
            return "its resource limits could not be set";
        case ChildStep::DropRights:
            return "it could not run as uid 65534";
        case ChildStep::ReachProgram:
            return "the program is not executable for its user";
        case ChildStep::Descriptors:
            return "its standard descriptors could not be set";
        case ChildStep::Directory:
            return "its working directory could not be entered";
        case ChildStep::Exec:
            return "the exec failed";
    }
    return "?";
}

class ChildNotStarted : public std::runtime_error {
  public:
    ChildNotStarted(const std::string& program, ChildStep step, int error)
        : std::runtime_error(program + " did not start: " + describe(step) + " (" +
                             std::strerror(error) + ")"),
          step(step) {}
    ChildStep step;
};

class ChildProgram {
  public:
    explicit ChildProgram(const ChildSetup& setup) {
        int toChild[2], fromChild[2], errors[2] = {-1, -1}, report[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0 ||
            ::pipe2(report, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        if (setup.onTerminal && !setup.keys.empty()) {
            throw std::runtime_error("keys are not typed at the child's terminal");
        }
        std::string terminalName;
        if (setup.onTerminal) {
            errors[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (errors[0] < 0 || ::grantpt(errors[0]) != 0 || ::unlockpt(errors[0]) != 0) {
                throw std::runtime_error("no pseudo-terminal");
            }
            terminalName = ::ptsname(errors[0]);
            // Held open by this side too, so that what the child wrote can still be read from
            // the master when it has gone, and the terminal's mode compared.
            terminal_ = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (terminal_ < 0 || ::tcgetattr(terminal_, &modeBefore_) != 0) {
                throw std::runtime_error("the pseudo-terminal cannot be opened");
            }
        } else if (setup.errorsOnTerminal) {
            errors[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (errors[0] < 0 || ::grantpt(errors[0]) != 0 || ::unlockpt(errors[0]) != 0) {
                throw std::runtime_error("no pseudo-terminal");
            }
            terminalName = ::ptsname(errors[0]);
        } else if (::pipe2(errors, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // The keys first: they fit in the pipe, and the child's first read finds them all.
        if (::write(toChild[1], setup.keys.data(), setup.keys.size()) !=
            static_cast<ssize_t>(setup.keys.size())) {
            throw std::runtime_error("the keys do not fit in the pipe");
        }
        if (!setup.inputStaysOpen) {
            ::close(toChild[1]);
            toChild[1] = -1;
        }
        if (setup.outputClosed) {
            ::close(fromChild[0]);
            fromChild[0] = -1;
        }
        std::vector<char*> argv = {const_cast<char*>(setup.program.c_str())};
        for (const auto& argument : setup.arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        const bool dropRights = setup.asOrdinaryUser && ::geteuid() == 0;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // Only async-signal-safe calls from here to the exec.
            const auto fail = [&](ChildStep step) {
                const int reason[2] = {static_cast<int>(step), errno};
                [[maybe_unused]] const ssize_t told = ::write(report[1], reason, sizeof reason);
                ::_exit(127);
            };
            struct sigaction byDefault {};
            byDefault.sa_handler = SIG_DFL;
            sigemptyset(&byDefault.sa_mask);
            for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
            struct sigaction ignored = byDefault;
            ignored.sa_handler = SIG_IGN;
            for (int signal : setup.ignoredSignals) ::sigaction(signal, &ignored, nullptr);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (const auto& [resource, value] : setup.limits) {
                const rlimit limit{value, value};
                if (::setrlimit(resource, &limit) != 0) fail(ChildStep::Limits);
            }
            if (dropRights && !becomeOrdinaryUser()) fail(ChildStep::DropRights);
            // Set after the change of user, which clears it: gone with the test process.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            if (dropRights && ::access(argv[0], X_OK) != 0) fail(ChildStep::ReachProgram);
            if (setup.onTerminal) {
                // A session of its own, and the terminal opened first in it becomes its
                // controlling terminal.
                const int terminal = ::setsid() < 0 ? -1 : ::open(terminalName.c_str(), O_RDWR);
                if (terminal < 0 || ::dup2(terminal, STDIN_FILENO) < 0 ||
                    ::dup2(terminal, STDOUT_FILENO) < 0 || ::dup2(terminal, STDERR_FILENO) < 0) {
                    fail(ChildStep::Descriptors);
                }
            } else {
                const int errorOutput = setup.errorsOnTerminal
                                            ? ::open(terminalName.c_str(), O_RDWR | O_NOCTTY)
                                            : errors[1];
                if (errorOutput < 0 || ::dup2(toChild[0], STDIN_FILENO) < 0 ||
                    ::dup2(fromChild[1], STDOUT_FILENO) < 0 ||
                    ::dup2(errorOutput, STDERR_FILENO) < 0) {
                    fail(ChildStep::Descriptors);
                }
            }
            if (!setup.directory.empty() && ::chdir(setup.directory.c_str()) != 0) {
                fail(ChildStep::Directory);
            }
            if (setup.closedDescriptor >= 0) ::close(setup.closedDescriptor);
            ::execvp(argv[0], argv.data());
            fail(ChildStep::Exec);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        ::close(report[1]);
        if (errors[1] >= 0) ::close(errors[1]);
        if (setup.onTerminal) {
            closeInput();
            toChild[1] = -1;
            if (fromChild[0] >= 0) ::close(fromChild[0]);
            fromChild[0] = errors[0];
            errors[0] = -1;
        }
        input_ = toChild[1];
        output_ = fromChild[0];
        errors_ = errors[0];
        // Nothing comes through the report pipe when the exec succeeds: it closes on the exec.
        int reason[2] = {0, 0};
        ssize_t got;
        while ((got = ::read(report[0], reason, sizeof reason)) < 0 && errno == EINTR) {
        }
        ::close(report[0]);
        if (got > 0) {
            waitForEnd();
            closeInput();
            for (int descriptor : {output_, errors_}) {
                if (descriptor >= 0) ::close(descriptor);
            }
            if (terminal_ >= 0) ::close(terminal_);
            throw ChildNotStarted(setup.program, static_cast<ChildStep>(reason[0]), reason[1]);
        }
    }
    ~ChildProgram() {
        closeInput();
        if (terminal_ >= 0) ::close(terminal_);
        for (int descriptor : {output_, errors_}) {
            if (descriptor >= 0) ::close(descriptor);
        }
        if (!ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t pid() const { return pid_; }  // always a child of this process, never 0
    // Sends the signal while the child has not been waited for; false once it has.
    bool sendSignal(int signal) { return !ended_ && ::kill(pid_, signal) == 0; }
    // More keys, for an input that stays open.
    void send(const std::string& keys) {
        if (input_ < 0 ||
            ::write(input_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
            throw std::runtime_error("the keys could not be sent");
        }
    }
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    // Waits for the end, reading both outputs meanwhile. False when it did not end in time; the
    // child is then killed.
    bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
        if (ended_) return true;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            drainOutputs(5);
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                ended_ = true;
                // What it wrote last may still wait in the pipes, or be on its way through the
                // terminal, which hands it on a moment later.
                while (drainOutputs(terminal_ >= 0 ? 200 : 0)) {
                }
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                ended_ = true;
                return false;
            }
        }
    }
    int exitStatus() const { return exitStatus_; }             // -1 when it did not exit normally
    int signal() const { return signal_; }                     // the signal that ended it, or 0
    const std::string& output() const { return outputText_; }  // standard output
    const std::string& errors() const { return errorText_; }   // standard error
    // On its own terminal: whether the terminal's mode is now as it was before the start.
    bool terminalModeKept() const {
        termios now{};
        return terminal_ >= 0 && ::tcgetattr(terminal_, &now) == 0 &&
               std::memcmp(&now, &modeBefore_, sizeof now) == 0;
    }

  private:
    // Reads what waits on either output, polling up to `milliseconds`; true when anything came.
    bool drainOutputs(int milliseconds) {
        pollfd ends[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
        std::string* sinks[2] = {&outputText_, &errorText_};
        int* descriptors[2] = {&output_, &errors_};
        if (::poll(ends, 2, milliseconds) <= 0) return false;
        bool got = false;
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char chunk[8192];
            const ssize_t count = ::read(ends[i].fd, chunk, sizeof chunk);
            if (count > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(count));
                got = true;
            } else if (count == 0 || errno != EINTR) {
                // The end, or a pseudo-terminal whose last writer has gone (EIO).
                ::close(ends[i].fd);
                *descriptors[i] = -1;
            }
        }
        return got;
    }

    pid_t pid_ = -1;
    int terminal_ = -1;  // this side's descriptor on the child's own terminal
    termios modeBefore_{};
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    bool ended_ = false;
    int exitStatus_ = -1;
    int signal_ = 0;
    std::string outputText_;
    std::string errorText_;
};

// The program run to its end (at most `timeout`), as a script runs it.
struct ChildRun {
    bool ended = false;
    int status = -1;  // -1 when it did not exit normally
    int signal = 0;
    std::string output;
    std::string errors;
};
inline ChildRun runToEnd(const ChildSetup& setup,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
    ChildProgram child(setup);
    ChildRun run;
    run.ended = child.waitForEnd(timeout);
    run.status = child.exitStatus();
    run.signal = child.signal();
    run.output = child.output();
    run.errors = child.errors();
    return run;
}

// Where a descriptor of the process points, or "" when it is not open.
inline std::string descriptorTarget(pid_t pid, int descriptor) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(
        "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), error);
    return error ? std::string() : target.string();
}

// True when the process holds a descriptor on a file whose name ends with `name`.
inline bool holdsFile(pid_t pid, const std::string& name) {
    std::error_code error;
    for (const auto& item :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(item.path(), linkError).string();
        if (!linkError && target.size() >= name.size() &&
            target.compare(target.size() - name.size(), name.size(), name) == 0) {
            return true;
        }
    }
    return false;
}

// The process's address space in KiB ("VmSize" of /proc/<pid>/status), or 0.
inline std::uint64_t addressSpaceKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7));
    }
    return 0;
}

// True when the program and the tests are built with AddressSanitizer, which reserves terabytes
// of address space at its start, so that no limit on the address space can be set.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// The build tree may lie where uid 65534 may not go (a clone in a private home directory), so
// that user runs a copy of the program, in a directory anyone may enter.
inline const std::string& reachableProgram() {
    static const TempDir directory;
    static const std::string program = [] {
        const std::string path = directory.path() + "/veldor";
        std::filesystem::copy_file(VELDOR_BINARY, path);
        std::filesystem::permissions(path, std::filesystem::perms(0755));
        std::filesystem::permissions(directory.path(), std::filesystem::perms(0755));
        return path;
    }();
    return program;
}

}  // namespace veldor::testing
