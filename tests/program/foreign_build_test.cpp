// The program of a cross build (another architecture, byte order or word size, run under its
// emulator) beside this build's: every mode for scripts, on the same boards, prints the same
// bytes, ends with the same status and leaves the same files. The boards hold every kind of
// value, names in code page 437, a file dated after 2038, and a settings file of 4.6 GB whose
// records lie across 2 GiB and 4 GiB.
//
// VELDOR_FOREIGN_PROGRAM gives the other program as the words of its command, for example
// "qemu-arm -L /usr/arm-linux-gnueabihf build-ci/armhf/veldor"; without it the test skips.
// .ci/run gives it for each cross build.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/host_records.h"
#include "program/every_value_board.h"
#include "program/program_child.h"
#include "program/sparse_files.h"
#include "testing/board_builder.h"

namespace veldor::testing {
namespace {

std::vector<std::string> foreignCommand() {
    const char* given = std::getenv("VELDOR_FOREIGN_PROGRAM");
    std::vector<std::string> words;
    std::istringstream in(given == nullptr ? "" : given);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The bytes of a file that lie in its data (every hole skipped), each run by its offset: a
// settings file of gigabytes is compared by what was written into it.
std::map<std::int64_t, std::vector<std::uint8_t>> writtenParts(const std::string& path) {
    std::map<std::int64_t, std::vector<std::uint8_t>> parts;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return parts;
    constexpr std::int64_t kMost = std::int64_t{64} << 20;  // more is a file without holes
    std::int64_t taken = 0;
    for (off_t at = ::lseek(descriptor, 0, SEEK_DATA); at >= 0 && taken < kMost;
         at = ::lseek(descriptor, at, SEEK_DATA)) {
        const off_t end = ::lseek(descriptor, at, SEEK_HOLE);
        if (end <= at) break;
        std::vector<std::uint8_t>& part = parts[at];
        part.resize(static_cast<std::size_t>(std::min<std::int64_t>(end - at, kMost - taken)));
        if (::pread(descriptor, part.data(), part.size(), at) !=
            static_cast<ssize_t>(part.size())) {
            part.clear();
        }
        taken += static_cast<std::int64_t>(part.size());
        at = end;
    }
    ::close(descriptor);
    return parts;
}

struct Outcome {
    bool ended = false;
    int status = -1;
    std::string output, errors;
    std::map<std::string, std::int64_t> lengths;
    std::map<std::string, std::map<std::int64_t, std::vector<std::uint8_t>>> parts;
};

struct BoardCase {
    const char* name;
    BoardPlan (*plan)();
    void (*finish)(const BoardDirectory&);  // what the plan cannot say; may be null
};

Outcome runOn(const BoardCase& board, const std::vector<std::string>& command,
              const std::vector<std::string>& arguments, const std::string& applyText) {
    const BoardDirectory directory(board.plan());
    if (board.finish != nullptr) board.finish(directory);
    writeWholeFile(directory.root() + "/changes.txt", applyText);
    ChildSetup setup{.program = command.front(), .directory = directory.root()};
    setup.arguments.assign(command.begin() + 1, command.end());
    setup.arguments.insert(setup.arguments.end(), arguments.begin(), arguments.end());
    const ChildRun run = runToEnd(setup, std::chrono::minutes(5));
    Outcome outcome{run.ended, run.status, run.output, run.errors, {}, {}};
    for (const auto& entry : std::filesystem::directory_iterator(directory.dataPath())) {
        const std::string name = entry.path().filename();
        outcome.lengths[name] = static_cast<std::int64_t>(entry.file_size());
        outcome.parts[name] = writtenParts(entry.path());
    }
    return outcome;
}

// Every kind of value, with the names of users and conferences in code page 437 (letters,
// box drawing and control bytes) and USERS.DAT dated in 2040.
BoardPlan everyKindOfName() {
    BoardPlan plan = everyValueBoard();
    plan.users[0].name = "J\x94rg M\x81ller";
    plan.users[1].name = "\xc9\xcd\xbb \x01\x1b[2J";
    plan.conferences[1].name = "Caf\x82 \xb0\xb1\xb2\xdb";
    plan.conferences[3].networkName = "N\x84t";
    return plan;
}

void datedIn2040(const BoardDirectory& board) {
    const timespec in2040{.tv_sec = 2'208'988'800, .tv_nsec = 0};
    const timespec times[2] = {in2040, in2040};
    ::utimensat(AT_FDCWD, board.dataFile("USERS.DAT").c_str(), times, 0);
}

// 33,000 conferences (every hundredth on NetA, a few private) and 14,000 users: a record of
// 330,006 bytes, so that user 6,508's lies across 2 GiB and user 13,015's across 4 GiB of a
// sparse USERS.SUP of 4.6 GB.
constexpr std::int64_t kManyConferences = 33'000;
constexpr std::int64_t kManyUsers = 14'000;

BoardPlan manyConferences() {
    BoardPlan plan;
    plan.users = numberedUsers(static_cast<int>(kManyUsers), "01-01-94");
    for (std::int64_t c = 1; c <= kManyConferences; ++c) {
        const bool onNet = c % 100 == 0;
        plan.conferences.push_back(
            {.name = "Konferenz \x8e" + std::to_string(c),
             .networkFlag = static_cast<std::int16_t>(onNet),
             .isPrivate = static_cast<std::int16_t>(c % 700 == 0),
             .networkName = onNet ? "NetA" : "",
             .highMessage = static_cast<std::int32_t>(c * 65'537)});
    }
    plan.fileAreaCount = 3;
    plan.writeSettingsFile = false;
    return plan;
}

void recordsAcrossTwoAndFourGiB(const BoardDirectory& board) {
    const SettingsLayout layout{kManyConferences, 3};
    const std::string path = board.dataFile("USERS.SUP");
    writeWholeFile(path, std::string());
    lengthenSparse(path, kManyUsers * layout.recordLength());
    for (const std::int64_t user : {std::int64_t{6'508}, std::int64_t{13'015}}) {
        UserSettings settings = emptySettings(kManyConferences, 3);
        for (std::int64_t c = 1; c <= kManyConferences; c += 97) {
            settings.entry(c) = {static_cast<std::int16_t>(c % 3), static_cast<std::int16_t>(c % 2),
                                 static_cast<std::int32_t>(c * user), static_cast<std::int16_t>(-c)};
        }
        settings.fileAreaWords = {-1, static_cast<std::int16_t>(user), 32'767};
        writeAt(path, layout.recordOffset(user), encodeSettings(settings));
    }
}

TEST(ForeignBuild, EveryModeGivesTheNativeProgramsBytes) {
    const std::vector<std::string> foreign = foreignCommand();
    if (foreign.empty()) {
        GTEST_SKIP() << "no foreign build given: VELDOR_FOREIGN_PROGRAM names one (.ci/run gives "
                        "each cross build's)";
    }
    const std::vector<std::string> native = {VELDOR_BINARY};
    const BoardCase small{"every kind of value", everyKindOfName, datedIn2040};
    const BoardCase large{"33,000 conferences", manyConferences, recordsAcrossTwoAndFourGiB};
    const std::string changes =
        "user\tconference\tqueued\taccess\tlastRead\r\n"
        "1\t0\t0\t1\t-2147483648\r\n2\t3\t1\t0\t2147483647\r\n5\t1\t1\t1\t77\r\n";
    const std::string farChanges =
        "user\tconference\tqueued\tlastRead\r\n"
        "6508\t32999\t1\t123456789\r\n13015\t0\t1\t-5\r\n13015\t16499\t0\t9\r\n";
    const struct {
        const BoardCase& board;
        std::vector<std::string> arguments;
        std::string applyText;
        int status;  // the native program's, so that two refusals are never all that is compared
    } cases[] = {
        {small, {"--report"}, changes, 0},
        {small, {"--report", "--network", "NetA", "--users", "2-4"}, changes, 0},
        {small, {"--networks"}, changes, 0},
        {small, {"--network", "NetA", "--on", "--offset", "3", "--grant"}, changes, 0},
        {small, {"--network", "N\xc3\xa4t", "--off", "--users", "1-3"}, changes, 0},
        {small, {"--network", "Local", "--on", "--dry-run"}, changes, 0},
        {small, {"--network", "NoSuch", "--on"}, changes, 2},
        {small, {"--apply", "changes.txt"}, changes, 0},
        {small, {"--apply", "changes.txt", "--users", "2-", "--dry-run"}, changes, 0},
        {small, {"--apply", "changes.txt"}, "user\tconference\tqueued\r\n9\t0\t1\r\n", 2},
        {small, {"--report", "--users", "7"}, changes, 2},
        {small, {"--version"}, changes, 0},
        {large, {"--report", "--network", "NetA", "--users", "6507-6509"}, farChanges, 0},
        {large, {"--network", "NetA", "--on", "--grant", "--users", "13014-13016"}, farChanges, 0},
        {large, {"--network", "Local", "--off", "--users", "6508"}, farChanges, 0},
        {large, {"--apply", "changes.txt"}, farChanges, 0},
    };
    for (const auto& c : cases) {
        std::string title = c.board.name;
        for (const std::string& argument : c.arguments) title += " " + argument;
        SCOPED_TRACE(title);
        const Outcome expected = runOn(c.board, native, c.arguments, c.applyText);
        const Outcome got = runOn(c.board, foreign, c.arguments, c.applyText);
        ASSERT_TRUE(expected.ended && got.ended);
        ASSERT_EQ(expected.status, c.status) << expected.errors;
        EXPECT_EQ(got.status, expected.status);
        EXPECT_EQ(got.output, expected.output);
        EXPECT_EQ(got.errors, expected.errors);
        EXPECT_EQ(got.lengths, expected.lengths);
        EXPECT_TRUE(got.parts == expected.parts) << "the files' bytes differ";
    }
}

}  // namespace
}  // namespace veldor::testing
