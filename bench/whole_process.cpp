// veldor-whole-process [RUNS [DIR [WHICH]]]: the whole program measured against bare work,
// process against process, on boards it writes into a temporary directory (about 1.2 GB, removed
// at the end), or into DIR (unless it is "-"), where they are kept and used again by the next
// run. WHICH (terminal, start-up, search, network, batch or apply) runs those cases alone. Run
// from the build directory that holds veldor and the bare programs (`make compare`).
//
// Each case runs the program and its baseline in turn, RUNS times (9 unless given), the order
// swapped every run so that neither always comes first, after one run of each that is not
// counted (it brings the files into the page cache). Keys come through a pipe and the output
// goes to /dev/null. Before it measures a network pass it checks that the program and the bare
// pass leave the same USERS.SUP. It prints the median wall time of each, their ratio and the
// program's peak resident memory:
//   terminal bytes    first, the program on the demo board in an 80x25 pseudo-terminal: the
//                     bytes of its first screen and of its page changes
//   start-up          the program started and ended with Q, against `cat MCONF.DAT`, at 1,
//                     32,767 (with 1,000,000 users) and 100,000 conferences, user 1 in none
//                     of them; then 100,000 again with user 1 queued in every one
//   search            a search for the last of 1,000,000 users, against `cat USERS.DAT`
//   network pass      a network turned on for user 1 over 300, 3,000 and 30,000 conferences of
//                     that one network, against veldor-bare-network-pass making the same system
//                     calls with nothing else around them (an entry read and written for each
//                     conference), and beside the bare pass that moves the whole record instead
//   network batch     `veldor --network NAME --on` over 1,000 users of 3,000 conferences in that
//                     one network, against veldor-bare-network-batch making the same system
//                     calls (the network's entries read, those that change written), and beside
//                     the bare batch that moves whole records, with the record locks and without
//   report, apply     `veldor --report` of that board with the network on, against
//                     veldor-bare-report writing the same bytes; then `veldor --apply` of that
//                     report (3,000,000 lines) onto records of zeros, against veldor-bare-apply
//                     reading the same text, parsing the same numbers and making the same
//                     locked reads and writes of entries, and beside the bare apply that moves
//                     whole records; the records are zero again before every run
//   journal           the network batch and the apply each beside the same run with
//                     --no-journal: what keeping the change in the journal first costs
// With VELDOR_BEFORE set to another build's veldor, the start-up, search, network pass, network
// batch and apply cases run that one too, in the same turns, and print its ratio on the line
// below.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_boards.h"
#include "testing/board_builder.h"
#include "testing/demo_board.h"

namespace {

using veldor::testing::BoardPlan;
namespace fs = std::filesystem;

// A board on disk: VELDOR.CFG in root, the data files in root/board/.
struct Board {
    std::string root;
    std::string dataPath() const { return root + "/board/"; }
    std::string dataFile(const std::string& name) const { return dataPath() + name; }
};

// Writes the board in a child process, so that the plan (a million users take hundreds of
// megabytes) never enlarges this process: every command is started from a copy of it, and a
// child's peak memory counts what it held before it started the command.
template <typename Plan>
Board writeBoard(const std::string& root, Plan plan) {
    Board board{root};
    if (fs::exists(board.dataPath() + "MCONF.DAT")) return board;
    const pid_t child = ::fork();
    if (child == 0) {
        fs::create_directories(board.dataPath());
        veldor::testing::writeBoardFiles(plan(), board.dataPath());
        veldor::testing::writeConfig(root, "Veldor board", "board/");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (status != 0) std::abort();
    return board;
}

struct Command {
    std::vector<std::string> argv;
    std::string directory;
    std::string keys;  // written to its standard input, which then ends
};

struct Run {
    double milliseconds = 0;
    long peakKilobytes = 0;
    int status = 0;
};

// In a child: into the command's directory, and the command in place of the child.
[[noreturn]] void execInDirectory(const Command& command) {
    if (::chdir(command.directory.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

Run runOnce(const Command& command) {
    int input[2];
    if (::pipe(input) != 0) std::abort();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(input[0]);
        ::close(input[1]);
        ::close(null);
        execInDirectory(command);
    }
    ::close(input[0]);
    // The keys are a few bytes: they fit in the pipe at once.
    if (::write(input[1], command.keys.data(), command.keys.size()) < 0) std::abort();
    ::close(input[1]);
    Run run;
    rusage usage{};
    ::wait4(child, &run.status, 0, &usage);
    run.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

// Runs the command once with nothing on its input and its standard output into the file at
// `path`: whether it exited 0. The output never passes through this process, whose memory every
// later command's peak would count (a forked child's peak starts from its parent's).
bool runInto(const Command& command, const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        const int output = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || output < 0) ::_exit(126);
        ::dup2(null, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        execInDirectory(command);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the two files hold the same bytes, compared a block at a time.
bool sameFiles(const std::string& a, const std::string& b) {
    std::FILE* first = std::fopen(a.c_str(), "rb");
    std::FILE* second = std::fopen(b.c_str(), "rb");
    bool same = first != nullptr && second != nullptr;
    static char blockA[1 << 16], blockB[1 << 16];
    while (same) {
        const std::size_t gotA = std::fread(blockA, 1, sizeof blockA, first);
        const std::size_t gotB = std::fread(blockB, 1, sizeof blockB, second);
        same = gotA == gotB && std::memcmp(blockA, blockB, gotA) == 0;
        if (gotA == 0) break;
    }
    if (first) std::fclose(first);
    if (second) std::fclose(second);
    return same;
}

// Writes `length` zero bytes over the file from its start, a block at a time.
// Over the file's own blocks, not a truncated file's: as USERS.SUP is, a file whose blocks the
// file system laid out long ago. A file made anew each time would have the system lay its
// blocks out while the measured run waits for the disk, which no board's USERS.SUP makes it do.
void writeZeros(const std::string& path, std::int64_t length) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    static const char zeros[1 << 16] = {};
    for (std::int64_t done = 0; fd >= 0 && done < length;) {
        const auto part =
            static_cast<std::size_t>(std::min<std::int64_t>(sizeof zeros, length - done));
        if (::write(fd, zeros, part) != static_cast<ssize_t>(part)) std::abort();
        done += static_cast<std::int64_t>(part);
    }
    if (fd >= 0) ::close(fd);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Case {
    std::string name;
    Command program;
    Command baseline;
    std::string baselineName;
    double target = 0;  // the ratio it must stay within; 0: none
    // Another build of the program (VELDOR_BEFORE), run in the same turns; none when empty.
    Command before{};
    // Run before every run of every command, outside the time measured: puts the board back
    // where a command that changes it starts from.
    std::function<void()> prepare{};
};

void measure(const Case& c, int runs) {
    // The commands of one case, taken in turn, the order rotated every run.
    std::vector<const Command*> commands{&c.program, &c.baseline};
    if (!c.before.argv.empty()) commands.push_back(&c.before);
    std::vector<std::vector<double>> times(commands.size());
    std::vector<long> peaks(commands.size(), 0);
    bool failed = false;
    const auto runPrepared = [&c](const Command& command) {
        if (c.prepare) c.prepare();
        return runOnce(command);
    };
    for (const Command* command : commands) failed = failed || runPrepared(*command).status != 0;
    for (int r = 0; r < runs && !failed; ++r) {
        for (std::size_t turn = 0; turn < commands.size(); ++turn) {
            const std::size_t which = (turn + static_cast<std::size_t>(r)) % commands.size();
            const Run run = runPrepared(*commands[which]);
            failed = failed || run.status != 0;
            times[which].push_back(run.milliseconds);
            peaks[which] = std::max(peaks[which], run.peakKilobytes);
        }
    }
    if (failed) {
        std::printf("%-34s FAILED (a command did not exit 0)\n", c.name.c_str());
        return;
    }
    const double program = median(times[0]), baseline = median(times[1]);
    char target[32] = "";
    if (c.target > 0) std::snprintf(target, sizeof target, "(target <= %.2fx)", c.target);
    std::printf("%-34s %9.2f ms  %-22s %9.2f ms  %5.2fx %-17s peak RSS %6.1f MB\n", c.name.c_str(),
                program, c.baselineName.c_str(), baseline, program / baseline, target,
                static_cast<double>(peaks[0]) / 1024);
    if (commands.size() > 2) {
        const double before = median(times[2]);
        std::printf("%-34s %9.2f ms  %-22s %9.2f ms  %5.2fx %-17s peak RSS %6.1f MB\n",
                    "  the same, VELDOR_BEFORE", before, c.baselineName.c_str(), baseline,
                    before / baseline, "", static_cast<double>(peaks[2]) / 1024);
    }
    std::fflush(stdout);
}

// The large board with a settings record for user 1 alone. User 1's entries are all zero (a user
// who has joined none of the conferences) unless `joinedAll`: then user 1 is queued in every
// conference with a message read, and no page of the settings is left zero.
BoardPlan startUpPlan(std::int64_t conferences, std::int64_t users, bool joinedAll = false) {
    BoardPlan plan = veldor::bench::largeBoard(conferences, users, 1);
    if (joinedAll) {
        for (std::int64_t c = 1; c <= conferences; ++c) {
            plan.settings[0].entry(c) = {.queued = 1, .lastRead = static_cast<std::int32_t>(c)};
        }
    }
    return plan;
}

std::string fileText(const std::string& path) {
    const auto bytes = veldor::testing::readWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

// Whether the two commands leave the same settings file, each run on the settings the board was
// written with (every entry zero; a board kept from an earlier run holds the network turned on),
// and change it.
bool sameSettingsAfter(const Board& board, const Command& a, const Command& b) {
    const std::string path = board.dataFile("USERS.SUP");
    const std::string written(fileText(path).size(), '\0');
    veldor::testing::writeWholeFile(path, written);
    runOnce(a);
    const std::string afterA = fileText(path);
    veldor::testing::writeWholeFile(path, written);
    runOnce(b);
    const std::string afterB = fileText(path);
    veldor::testing::writeWholeFile(path, written);
    return afterA == afterB && afterA != written;
}

// The program on the demo board in an 80x25 pseudo-terminal, as an operator sees it: the bytes
// of the first screen, then of each page change, each counted until the output has been quiet
// for a while. The right and left arrows alternate between conferences 1-13 and 14-26, so the
// first page change after start-up is compared with the same change made later.
void measureTerminalBytes(const std::string& program, const Board& board) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::printf("terminal bytes: no pseudo-terminal (%s)\n", std::strerror(errno));
        return;
    }
    const std::string slave = ::ptsname(master);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(master, TIOCSWINSZ, &size);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int terminal = ::open(slave.c_str(), O_RDWR);
        if (terminal < 0) ::_exit(126);
        for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            ::dup2(terminal, descriptor);
        }
        if (terminal > STDERR_FILENO) ::close(terminal);
        if (::chdir(board.root.c_str()) != 0) ::_exit(126);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Everything the program writes until it has been quiet for 300 ms.
    const auto bytesUntilQuiet = [master] {
        std::size_t total = 0;
        char chunk[4096];
        pollfd ready{master, POLLIN, 0};
        while (::poll(&ready, 1, 300) > 0) {
            const ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got <= 0) break;
            total += static_cast<std::size_t>(got);
        }
        return total;
    };
    const auto press = [&](const std::string& key) {
        if (::write(master, key.data(), key.size()) < 0) std::abort();
        return bytesUntilQuiet();
    };
    const std::size_t firstScreen = bytesUntilQuiet();
    const std::size_t firstChange = press("\x1b[C");
    std::vector<double> later;
    for (int turn = 0; turn < 6; ++turn) {
        later.push_back(static_cast<double>(press(turn % 2 == 0 ? "\x1b[D" : "\x1b[C")));
    }
    press("Q");
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    const double laterChange = median(later);
    std::printf(
        "terminal bytes, demo board: first screen %zu (target <= 3200), first page change "
        "%zu, later page change %.0f (target <= 1000), first/later %.2fx (target <= "
        "1.20x)\n",
        firstScreen, firstChange, laterChange, static_cast<double>(firstChange) / laterChange);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::unique_ptr<veldor::testing::TempDir> temporary;
    std::string boards;
    if (argc > 2 && std::strcmp(argv[2], "-") != 0) {
        boards = argv[2];
    } else {
        temporary = std::make_unique<veldor::testing::TempDir>();
        boards = temporary->path();
    }
    char here[4096];
    if (!::getcwd(here, sizeof here)) return 1;
    const std::string program = std::string(here) + "/veldor";
    const std::string bare = std::string(here) + "/veldor-bare-network-pass";
    const std::string bareBatch = std::string(here) + "/veldor-bare-network-batch";
    const std::string bareReport = std::string(here) + "/veldor-bare-report";
    const std::string bareApply = std::string(here) + "/veldor-bare-apply";
    for (const std::string& needed : {program, bare, bareBatch, bareReport, bareApply}) {
        if (::access(needed.c_str(), X_OK) != 0) {
            std::fprintf(stderr,
                         "run from the build directory that holds veldor and the bare programs "
                         "(%s is missing)\n",
                         needed.c_str());
            return 2;
        }
    }
    // VELDOR_BEFORE names another build of the program, measured in the same turns as this one
    // in the start-up and search cases, so that a change is seen beside what it changed.
    const char* beforeProgram = std::getenv("VELDOR_BEFORE");
    const auto before = [beforeProgram](const Command& command) {
        if (beforeProgram == nullptr || *beforeProgram == 0) return Command{};
        Command other = command;
        other.argv[0] = beforeProgram;
        return other;
    };
    const std::string which = argc > 3 ? argv[3] : "";
    const auto wanted = [&which](const char* kind) { return which.empty() || which == kind; };
    std::printf("medians of %d runs of each, side by side\n", runs);

    if (wanted("terminal")) {
        measureTerminalBytes(
            program, writeBoard(boards + "/demo", [] { return veldor::testing::demoBoard(); }));
    }

    auto cat = [](const Board& board, const char* file) {
        return Command{{"cat", board.dataFile(file)}, board.root, ""};
    };
    const std::string quit = "Q";
    // The last board is the 100,000 again with user 1 in every conference: the settings record
    // without a zero page, beside the target's case.
    const struct {
        std::int64_t conferences, users;
        bool joinedAll;
        const char *directory, *name;
        double target;
    } startUps[] = {
        {1, 1'000, false, "start-up-1", "start-up, 1 conferences", 0},
        {32'767, 1'000'000, false, "start-up-32767", "start-up, 32767 conferences", 1.3},
        {100'000, 1'000, false, "start-up-100000", "start-up, 100000 conferences", 1.5},
        {100'000, 1'000, true, "start-up-100000-joined", "start-up, 100000, user 1 in all", 0},
    };
    for (const auto& c : startUps) {
        if (!wanted("start-up")) break;
        const Board board = writeBoard(boards + "/" + c.directory, [&c] {
            return startUpPlan(c.conferences, c.users, c.joinedAll);
        });
        const Command started{{program}, board.root, quit};
        measure(
            {c.name, started, cat(board, "MCONF.DAT"), "cat MCONF.DAT", c.target, before(started)},
            runs);
    }
    if (wanted("search")) {
        const Board board =
            writeBoard(boards + "/search", [] { return startUpPlan(1, 1'000'000); });
        const Command search{
            {program}, board.root, "S" + veldor::bench::callerName(1'000'000) + "\rQ"};
        measure({"search, last of 1,000,000 users", search, cat(board, "USERS.DAT"),
                 "cat USERS.DAT", 1.15, before(search)},
                runs);
    }
    for (const std::int64_t conferences : {300, 3'000, 30'000}) {
        if (!wanted("network")) break;
        const Board board = writeBoard(boards + "/network-" + std::to_string(conferences), [=] {
            return veldor::bench::networkPassBoard(conferences);
        });
        const double target = conferences >= 3'000 ? 1.2 : 0;
        const std::string name = "network pass, " + std::to_string(conferences) + " conferences";
        const Command pass{{program}, board.root, "N1\rN\r25\rN\rQ"};
        const Command barePass{
            {bare, board.dataPath(), "1", "InterLinkNet", "25", "entries"}, board.root, ""};
        Command bareWhole = barePass;
        bareWhole.argv.pop_back();
        if (!sameSettingsAfter(board, pass, barePass) ||
            !sameSettingsAfter(board, pass, bareWhole)) {
            std::printf("%-34s FAILED (the program and the bare pass wrote different records)\n",
                        name.c_str());
            continue;
        }
        // Every case takes the full count of runs, the longest too: a pass over 30,000
        // conferences moves by a quarter from run to run with the machine's memory traffic,
        // and a median of a third of the runs moved with it. The program writes each
        // conference's entry alone, and is held to the bare pass that does the same; the bare
        // pass that writes whole records is beside it, with no target.
        measure({name, pass, barePass, "bare entry calls", target, before(pass)}, runs);
        measure({name, pass, bareWhole, "bare record calls", 0}, runs);
    }
    if (wanted("batch")) {
        const Board board = writeBoard(boards + "/network-batch", [] {
            return veldor::bench::networkBatchBoard(1'000, 3'000);
        });
        const std::string name = "network batch, 1,000 users";
        const Command batch{
            {program, "--network", "InterLinkNet", "--on", "--offset", "25"}, board.root, ""};
        const Command bareLocked{
            {bareBatch, board.dataPath(), "InterLinkNet", "25"}, board.root, ""};
        Command bareUnlocked = bareLocked;
        bareUnlocked.argv.push_back("unlocked");
        Command bareEntries = bareLocked;
        bareEntries.argv.push_back("entries");
        if (!sameSettingsAfter(board, batch, bareLocked) ||
            !sameSettingsAfter(board, batch, bareEntries)) {
            std::printf("%-34s FAILED (the program and the bare batch wrote different records)\n",
                        name.c_str());
        } else {
            // Every run starts from records of zeros: the program writes only the records its
            // change makes different, and on records it already changed it would write none.
            const std::string settings = board.dataFile("USERS.SUP");
            const std::int64_t length = std::filesystem::file_size(settings);
            const auto zeros = [&] { writeZeros(settings, length); };
            // The program reads the network's entries and writes those that change, as the
            // bare batch with `entries` does; the bare batches that move whole records, with
            // and without the record locks, are beside it with no target.
            measure({name, batch, bareEntries, "bare entry calls", 1.3, before(batch), zeros},
                    runs);
            // What the journal costs: the same run writing none.
            Command unjournaled = batch;
            unjournaled.argv.push_back("--no-journal");
            measure({name, batch, unjournaled, "--no-journal", 1.3, {}, zeros}, runs);
            measure({name, batch, bareLocked, "bare record calls", 0, {}, zeros}, runs);
            measure({name, batch, bareUnlocked, "bare record, no locks", 0, {}, zeros}, runs);
        }
    }
    if (wanted("apply")) {
        // The board of the batch, every user's record zero; the text to apply is its report
        // once InterLinkNet is on for every user, so that applying it to the zero records
        // changes every entry and writes every record.
        const Board board = writeBoard(
            boards + "/apply", [] { return veldor::bench::networkBatchBoard(1'000, 3'000); });
        const std::string settings = board.dataFile("USERS.SUP");
        const std::int64_t length = std::filesystem::file_size(settings);
        writeZeros(settings, length);
        runOnce({{program, "--network", "InterLinkNet", "--on", "--offset", "25", "--grant"},
                 board.root,
                 ""});
        const Command report{{program, "--report"}, board.root, ""};
        const Command bareReportCommand{{bareReport, board.dataPath()}, board.root, ""};
        const std::string textFile = board.root + "/report.tsv";
        const std::string bareFile = board.root + "/bare-report.tsv";
        if (!runInto(report, textFile) || !runInto(bareReportCommand, bareFile) ||
            !sameFiles(textFile, bareFile)) {
            std::printf("%-34s FAILED (the program and the bare report wrote different text)\n",
                        "report, 1,000 x 3,000");
        } else {
            measure({"report, 1,000 x 3,000", report, bareReportCommand, "bare calls", 1.3}, runs);
        }
        std::filesystem::remove(bareFile);
        const Command apply{{program, "--apply", textFile}, board.root, ""};
        const Command bareApplyCommand{{bareApply, board.dataPath(), textFile}, board.root, ""};
        Command bareApplyEntries = bareApplyCommand;
        bareApplyEntries.argv.push_back("entries");
        if (!sameSettingsAfter(board, apply, bareApplyCommand) ||
            !sameSettingsAfter(board, apply, bareApplyEntries)) {
            std::printf("%-34s FAILED (the program and the bare apply wrote different records)\n",
                        "apply, 1,000 x 3,000");
        } else {
            // The program writes the runs of entries that change, as the bare apply with
            // `entries` does; the bare apply that moves whole records is beside it, no target.
            const auto zeros = [&] { writeZeros(settings, length); };
            measure({"apply, 1,000 x 3,000", apply, bareApplyEntries, "bare entry calls", 1.3,
                     before(apply), zeros},
                    runs);
            Command unjournaled = apply;
            unjournaled.argv.push_back("--no-journal");
            measure({"apply, 1,000 x 3,000", apply, unjournaled, "--no-journal", 1.3, {}, zeros},
                    runs);
            measure({"apply, 1,000 x 3,000",
                     apply,
                     bareApplyCommand,
                     "bare record calls",
                     0,
                     {},
                     zeros},
                    runs);
        }
    }
    return 0;
}
