// The built program ending at start-up, run as a pipe would run it: standard input /dev/null,
// standard output and standard error pipes. The run-time error report comes out as plain text
// with CR LF line ends, nothing waits for a key, and the exit status is 0.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program did not exit by itself
    std::string output;
    std::string errors;
};

// Runs the program in `directory` and collects what it writes, for at most ten seconds.
ProgramRun runIn(const std::string& directory) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
            ::dup2(err[1], STDERR_FILENO) < 0 || ::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        ::execl(VELDOR_BINARY, VELDOR_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ProgramRun run;
    pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.output, &run.errors};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(ends, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(ends[i].fd);
                ends[i].fd = -1;
                --open;
            }
        }
    }
    const bool finished = open == 0;
    if (!finished) ::kill(child, SIGKILL);
    for (const pollfd& end : ends) {
        if (end.fd >= 0) ::close(end.fd);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (finished && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// CR LF, the message, the module and an address of eight uppercase hexadecimal digits, CR LF.
std::regex reportOf(const std::string& message) {
    return std::regex("\r\n" + message +
                      " in module VELDOR20 at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
}

TEST(ProgramReport, EachFailureAtStartUpIsReportedAsPlainTextAndExitsZero) {
    struct Case {
        const char* title;
        std::string config;  // VELDOR.CFG, or none when empty
        const char* message;
    };
    TempDir dir;
    const std::string missing = dir.path() + "/nowhere/";
    const Case cases[] = {
        {"no VELDOR.CFG", "", "File not found"},
        {"one line", "Board\r\n", "Input past end of file"},
        {"one line without a line end", "Board", "Input past end of file"},
        {"a missing data directory", "Board\r\n" + missing + "\r\n", "Path not found"},
        {"line feeds alone end the lines", "Board\n" + missing + "\n", "Path not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir run;
        if (!c.config.empty()) writeWholeFile(run.path() + "/VELDOR.CFG", c.config);
        const ProgramRun result = runIn(run.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(std::regex_match(result.output, reportOf(c.message)))
            << "output: " << ::testing::PrintToString(result.output);
        EXPECT_EQ(result.errors, "");
    }
    EXPECT_FALSE(std::filesystem::exists(missing)) << "nothing is created in a missing directory";
}

TEST(ProgramReport, TheAddressNamesTheFailingStepTheSameWayInEveryRun) {
    TempDir first, second;
    const ProgramRun a = runIn(first.path());
    const ProgramRun b = runIn(second.path());
    ASSERT_TRUE(std::regex_match(a.output, reportOf("File not found")));
    EXPECT_EQ(a.output, b.output);
}

}  // namespace
}  // namespace veldor::testing
