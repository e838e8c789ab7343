// The numbered files on the real file system: text lines, records at their byte offsets, the
// open modes with their fallback, and the error number every real failure ends the run with.

#include "system/numbered_files.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "system/program_end.h"
#include "testing/hostile_files.h"
#include "testing/in_child.h"
#include "testing/lock_holder.h"
#include "testing/program_ending.h"

extern char** environ;

namespace veldor {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kNoError = 0;

// The number of the error that ends the run inside `step`, or kNoError when it runs through.
int errorOf(const std::function<void()>& step) {
    const std::optional<ErrorCode> error = testing::fatalErrorOf(step);
    return error ? static_cast<int>(*error) : kNoError;
}

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "veldor-files-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// ---------------------------------------------------------------------------------------------
// Text lines

struct LineCase {
    const char* title;
    std::string content;
    std::vector<std::string> lines;  // then "Input past end of file"
};

TEST(TextLines, EndAtCrLfLfCrOrEitherAloneAndStopAtTheEndOfTheFile) {
    using namespace std::string_literals;
    const LineCase cases[] = {
        {"CR LF", "A\r\nB", {"A", "B"}},
        {"empty file", "", {}},
        {"LF alone", "A\nB", {"A", "B"}},
        {"CR alone", "A\rB", {"A", "B"}},
        {"final line end", "A\r\n", {"A"}},
        {"LF CR is one line end", "A\n\rB", {"A", "B"}},
        {"LF CR then LF", "A\n\r\nB", {"A", "", "B"}},
        {"LF LF CR", "A\n\n\rB", {"A", "", "B"}},
        {"final LF CR", "A\n\r", {"A"}},
        {"CR CR LF", "A\r\r\nB", {"A", "", "B"}},
        {"empty lines", "\r\n\n\r\r", {"", "", ""}},
        {"Ctrl+Z ends the file", "A\x1a\r\nB\r\n", {"A"}},
        {"Ctrl+Z at the start", "\x1a"s + "A", {}},
        {"Ctrl+Z after a line end", "A\r\n\x1a", {"A"}},
        {"NUL bytes dropped", "A\0B\r\n\0"s, {"AB", ""}},
        {"nothing trimmed", " \tA \t\r\n", {" \tA \t"}},
        {"high bytes kept", "\xb3\xff\r\n", {"\xb3\xff"}},
    };
    TempDir dir;
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.title);
        writeFile(dir.file("LINES.TXT"), c.content);
        FileTable files;
        files.openFile(dir.file("LINES.TXT"), FileMode::TextInput, 1);
        for (const std::string& expected : c.lines) {
            std::string line;
            ASSERT_EQ(errorOf([&] { line = files.readFileLine(1); }), kNoError);
            EXPECT_EQ(line, expected);
        }
        EXPECT_EQ(errorOf([&] { files.readFileLine(1); }), 62);
        EXPECT_EQ(errorOf([&] { files.readFileLine(1); }), 62) << "a second read past the end";
    }
}

TEST(TextLines, LineEndsSplitAcrossReadBlocksAreNotLost) {
    TempDir dir;
    const std::string path = dir.file("LONG.TXT");
    for (const std::size_t length : {4095u, 4096u, 8191u, 16383u, 16384u, 32767u}) {
        for (const std::string end : {"\r\n", "\n\r", "\r", "\n"}) {
            SCOPED_TRACE(::testing::Message()
                         << length << " bytes, end " << ::testing::PrintToString(end));
            const std::string first(length, 'x');
            writeFile(path, first + end + "B\r\nC");
            FileTable files;
            files.openFile(path, FileMode::TextInput, 1);
            EXPECT_EQ(files.readFileLine(1), first);
            EXPECT_EQ(files.readFileLine(1), "B");
            EXPECT_EQ(files.readFileLine(1), "C");
            EXPECT_EQ(errorOf([&] { files.readFileLine(1); }), 62);
        }
    }
}

TEST(TextLines, ALineLongerThanATextIsOutOfStringSpace) {
    TempDir dir;
    const std::string path = dir.file("LONG.TXT");
    writeFile(path, std::string(32767, 'x') + "\r\n" + std::string(32768, 'y') + "\r\n");
    FileTable files;
    files.openFile(path, FileMode::TextInput, 1);
    EXPECT_EQ(files.readFileLine(1).size(), 32767u);
    EXPECT_EQ(errorOf([&] { files.readFileLine(1); }), 14);
}

TEST(TextLines, OnlyAFileOpenedForTextInputHasLines) {
    TempDir dir;
    writeFile(dir.file("DATA.DAT"), "A\r\n");
    FileTable files;
    files.openFile(dir.file("DATA.DAT"), FileMode::Random, 1, 16);
    files.openFile(dir.file("DATA.DAT"), FileMode::TextInput, 2);
    Bytes record(4);
    EXPECT_EQ(errorOf([&] { files.readFileLine(1); }), 75);
    EXPECT_EQ(errorOf([&] { files.getRecord(2, 1, record); }), 75);
    EXPECT_EQ(errorOf([&] { files.putRecord(2, 1, record); }), 75);
    EXPECT_EQ(readFile(dir.file("DATA.DAT")), "A\r\n");
}

// ---------------------------------------------------------------------------------------------
// Records

TEST(Records, RandomModeAddressesRecordsAndReadsZerosPastTheEnd) {
    TempDir dir;
    const std::string path = dir.file("RECORDS.DAT");
    FileTable files;
    files.openFile(path, FileMode::Random, 1, 10);
    files.putRecord(1, 3, bytesOf("ABCDEFGHIJ"));
    EXPECT_EQ(files.fileLength(1), 30);
    EXPECT_EQ(readFile(path), std::string(20, '\0') + "ABCDEFGHIJ");

    Bytes record(10, 0xAA);
    files.getRecord(1, 3, record);
    EXPECT_EQ(record, bytesOf("ABCDEFGHIJ"));

    // Several records in one buffer: record 2 (a hole), record 3, record 4 (past the end).
    Bytes block(30, 0xAA);
    files.getRecord(1, 2, block);
    EXPECT_EQ(block, bytesOf(std::string(10, '\0') + "ABCDEFGHIJ" + std::string(10, '\0')));

    files.getRecord(1, 1000, record);
    EXPECT_EQ(record, Bytes(10, 0));
}

TEST(Records, APartialRecordAtTheEndIsPaddedWithZeros) {
    TempDir dir;
    writeFile(dir.file("PART.DAT"), std::string(20, 'a') + "12345");
    FileTable files;
    files.openFile(dir.file("PART.DAT"), FileMode::Random, 1, 10);
    Bytes record(10, 0xAA);
    files.getRecord(1, 3, record);
    EXPECT_EQ(record, bytesOf(std::string("12345") + std::string(5, '\0')));
    EXPECT_EQ(files.fileLength(1), 25);
}

TEST(Records, BinaryModeAddressesBytesAndTheDefaultRecordIs128Bytes) {
    TempDir dir;
    FileTable files;
    files.openFile(dir.file("BYTES.DAT"), FileMode::Binary, 1);
    files.putRecord(1, 5, bytesOf("xyz"));
    files.putRecord(1, 2, bytesOf("b"));
    EXPECT_EQ(readFile(dir.file("BYTES.DAT")), std::string("\0b\0\0xyz", 7));
    Bytes two(2, 0xAA);
    files.getRecord(1, 6, two);
    EXPECT_EQ(two, bytesOf("yz"));

    files.openFile(dir.file("DEFAULT.DAT"), FileMode::Random, 2);
    files.putRecord(2, 2, bytesOf("!"));
    EXPECT_EQ(files.fileLength(2), 129);
}

TEST(Records, OffsetsBeyondFourGigabytesAreExact) {
    TempDir dir;
    FileTable files;
    files.openFile(dir.file("SPARSE.DAT"), FileMode::Random, 1, 1000);
    constexpr std::int64_t kRecord = 5'000'001;  // starts at byte 5,000,000,000
    files.putRecord(1, kRecord, bytesOf("end"));
    EXPECT_EQ(files.fileLength(1), 5'000'000'003);
    Bytes back(3);
    files.getRecord(1, kRecord, back);
    EXPECT_EQ(back, bytesOf("end"));
    files.getRecord(1, 1, back);
    EXPECT_EQ(back, Bytes(3, 0));
}

TEST(Records, PositionsBelowOneOrBeyondSixtyFourBitOffsetsAreBadRecordNumbers) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::tuple<FileMode, std::int64_t, std::int64_t, std::size_t> cases[] = {
        {FileMode::Random, 10, 0, 10},    {FileMode::Random, 10, -1, 10},
        {FileMode::Random, 256, kMax, 1}, {FileMode::Random, 256, kMax / 256 + 2, 256},
        {FileMode::Binary, 1, 0, 1},      {FileMode::Binary, 1, kMax, 2},
        {FileMode::Binary, 1, -kMax, 1},
    };
    TempDir dir;
    for (const auto& [mode, recordLength, position, size] : cases) {
        SCOPED_TRACE(::testing::Message() << "record length " << recordLength << ", position "
                                          << position << ", " << size << " bytes");
        FileTable files;
        files.openFile(dir.file("BAD.DAT"), mode, 1, recordLength);
        Bytes buffer(size, 0xAA);
        EXPECT_EQ(errorOf([&, position = position] { files.getRecord(1, position, buffer); }), 63);
        EXPECT_EQ(errorOf([&, position = position] { files.putRecord(1, position, buffer); }), 63);
        EXPECT_EQ(files.fileLength(1), 0);
    }
}

TEST(Records, TheWriteObserverSeesEverySuccessfulWriteAndNoFailedOne) {
    TempDir dir;
    const std::string path = dir.file("WATCHED.DAT");
    FileTable files;
    std::vector<std::tuple<std::string, std::int64_t, std::size_t>> seen;
    files.setWriteObserver([&](const std::string& name, std::int64_t offset, std::size_t length) {
        seen.emplace_back(name, offset, length);
    });
    files.openFile(path, FileMode::Random, 1, 4);
    files.putRecord(1, 3, bytesOf("abcdabcd"));
    files.openFile(path, FileMode::Binary, 2);
    files.putRecord(2, 2, bytesOf("z"));
    EXPECT_EQ(errorOf([&] { files.putRecord(1, 0, bytesOf("abcd")); }), 63);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_tuple(path, std::int64_t{8}, std::size_t{8}));
    EXPECT_EQ(seen[1], std::make_tuple(path, std::int64_t{1}, std::size_t{1}));
}

// ---------------------------------------------------------------------------------------------
// The table of numbers

TEST(FileNumbers, TheLowestFreeNumberAndClosing) {
    TempDir dir;
    FileTable files;
    EXPECT_EQ(files.freeFileNumber(), 1);
    files.openFile(dir.file("ONE"), FileMode::Random, 1);
    files.openFile(dir.file("THREE"), FileMode::Binary, 3);
    EXPECT_EQ(files.freeFileNumber(), 2);
    files.closeFile(2);  // not in use: nothing happens
    EXPECT_TRUE(files.isOpen(1));
    EXPECT_TRUE(files.isOpen(3));
    files.closeFile(1);
    EXPECT_EQ(files.freeFileNumber(), 1);
    files.openFile(dir.file("THREE"), FileMode::Random, 1);  // a closed number is free again
    files.closeAll();
    for (int number : {1, 2, 3}) EXPECT_FALSE(files.isOpen(number));
    EXPECT_FALSE(files.isOpen(0));
    EXPECT_FALSE(files.isOpen(256));
}

TEST(FileNumbers, MisusedNumbersAndRecordLengths) {
    TempDir dir;
    const std::string path = dir.file("FILE.DAT");
    FileTable files;
    Bytes buffer(4);
    EXPECT_EQ(errorOf([&] { files.openFile(path, FileMode::Random, 0); }), 52);
    EXPECT_EQ(errorOf([&] { files.openFile(path, FileMode::Random, 256); }), 52);
    EXPECT_EQ(errorOf([&] { files.closeFile(0); }), 52);
    EXPECT_EQ(errorOf([&] { files.getRecord(2, 1, buffer); }), 52);
    EXPECT_EQ(errorOf([&] { files.putRecord(2, 1, buffer); }), 52);
    EXPECT_EQ(errorOf([&] { files.fileLength(2); }), 52);
    EXPECT_EQ(errorOf([&] { files.readFileLine(2); }), 52);
    EXPECT_EQ(errorOf([&] { files.getRecord(256, 1, buffer); }), 52);
    for (const FileMode mode : {FileMode::TextInput, FileMode::Random, FileMode::Binary}) {
        EXPECT_EQ(errorOf([&] { files.openFile(path, mode, 2, 0); }), 5);
        EXPECT_EQ(errorOf([&] { files.openFile(path, mode, 2, -128); }), 5);
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "a refused open creates nothing";

    files.openFile(path, FileMode::Random, 2);
    EXPECT_EQ(errorOf([&] { files.openFile(dir.file("OTHER"), FileMode::Binary, 2); }), 55);
}

TEST(FileNumbers, WithEveryNumberInUseThereIsNoFreeNumber) {
    TempDir dir;
    FileTable files;
    for (int number = 1; number <= 255; ++number) {
        files.openFile(dir.file("SHARED"), FileMode::Binary, number);
    }
    EXPECT_EQ(errorOf([&] { files.freeFileNumber(); }), 52);
}

// A guarded file takes the lowest free number and is closed however its scope is left: at the
// end, by a program end thrown through it, or early by close(); a guard moved from closes nothing.
TEST(FileNumbers, AGuardedFileIsClosedOnEveryWayOut) {
    TempDir dir;
    FileTable files;
    files.openFile(dir.file("ONE"), FileMode::Random, 1);
    {
        NumberedFile file(files, dir.file("TWO"), FileMode::Binary);
        EXPECT_EQ(file.number(), 2);
        EXPECT_TRUE(files.isOpen(2));
    }
    EXPECT_FALSE(files.isOpen(2));

    EXPECT_EQ(errorOf([&] {
                  NumberedFile file(files, dir.file("TWO"), FileMode::Binary);
                  fatalError(ErrorCode::DiskFull);
              }),
              61);
    EXPECT_FALSE(files.isOpen(2));

    {
        NumberedFile file(files, dir.file("TWO"), FileMode::Binary);
        file.close();
        EXPECT_FALSE(files.isOpen(2));
        files.openFile(dir.file("THREE"), FileMode::Binary, 2);  // the number, taken by another
    }
    EXPECT_TRUE(files.isOpen(2)) << "a guard closed early closes nothing more";
    files.closeFile(2);

    {
        NumberedFile first(files, dir.file("TWO"), FileMode::Binary);
        NumberedFile second(std::move(first));
        EXPECT_EQ(second.number(), 2);
        EXPECT_TRUE(files.isOpen(2));
    }
    EXPECT_FALSE(files.isOpen(2));
    EXPECT_TRUE(files.isOpen(1));

    // An open that fails holds nothing.
    EXPECT_EQ(errorOf([&] { NumberedFile file(files, dir.file("NOWHERE/X"), FileMode::Binary); }),
              76);
    EXPECT_EQ(files.freeFileNumber(), 2);
}

// ---------------------------------------------------------------------------------------------
// Opening, and the errors of the system

TEST(Opening, RandomAndBinaryCreateAMissingFileWithTheUsualPermissions) {
    TempDir dir;
    for (const auto& [mode, mask, expected] :
         {std::tuple{FileMode::Random, 022, 0644}, std::tuple{FileMode::Binary, 0, 0666},
          std::tuple{FileMode::Random, 077, 0600}}) {
        SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
        const std::string path = dir.file("NEW" + std::to_string(mask));
        const mode_t previous = ::umask(mask);
        FileTable files;
        files.openFile(path, mode, 1, 256);
        ::umask(previous);
        EXPECT_EQ(files.fileLength(1), 0);
        Bytes record(256, 0xAA);
        files.getRecord(1, 1, record);
        EXPECT_EQ(record, Bytes(256, 0));
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, static_cast<mode_t>(expected));
        EXPECT_EQ(status.st_size, 0) << "getRecord past the end writes nothing";
    }
}

// The model's owner and group where the running user may set them, and then its permission bits
// without execute: as root another user's and group's; as anyone, the user's own model's bits.
// A file that was there already, or one opened without a model, is left as it is.
TEST(Opening, AFileItCreatesTakesTheOwnerGroupAndModeOfTheModel) {
    TempDir dir;
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 4321 : ::geteuid();
    const gid_t group = root ? 8765 : ::getegid();
    const std::string model = dir.file("USERS.DAT");
    writeFile(model, "");
    ASSERT_EQ(::chown(model.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(model.c_str(), 06771), 0);  // set-id, sticky and execute bits are not taken

    const auto statusOf = [](const std::string& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status;
    };
    const mode_t previous = ::umask(022);
    FileTable files;
    files.setCreationModel(model);
    const std::string created = dir.file("USERS.SUP");
    files.openFile(created, FileMode::Binary, 1);
    files.putRecord(1, 1, bytesOf("xy"));
    files.closeFile(1);
    const std::string existing = dir.file("OLD.SUP");
    writeFile(existing, "AB");
    ::chmod(existing.c_str(), 0604);
    files.openFile(existing, FileMode::Binary, 2);
    files.closeFile(2);
    FileTable plain;
    const std::string unmodelled = dir.file("PLAIN.SUP");
    plain.openFile(unmodelled, FileMode::Binary, 1);
    ::umask(previous);

    const struct stat made = statusOf(created);
    EXPECT_EQ(made.st_uid, owner);
    EXPECT_EQ(made.st_gid, group);
    EXPECT_EQ(made.st_mode & 07777, 0660u);
    EXPECT_EQ(readFile(created), "xy");
    const struct stat kept = statusOf(existing);
    EXPECT_EQ(kept.st_uid, ::geteuid());
    EXPECT_EQ(kept.st_mode & 07777, 0604u);
    const struct stat usual = statusOf(unmodelled);
    EXPECT_EQ(usual.st_uid, ::geteuid());
    EXPECT_EQ(usual.st_mode & 07777, 0644u);
}

TEST(Opening, AMissingTextFileIsNotFoundAndCreatesNothing) {
    TempDir dir;
    FileTable files;
    EXPECT_EQ(errorOf([&] { files.openFile(dir.file("VELDOR.CFG"), FileMode::TextInput, 1); }), 53);
    EXPECT_FALSE(std::filesystem::exists(dir.file("VELDOR.CFG")));
    EXPECT_FALSE(files.isOpen(1));
}

TEST(Opening, NamesThatLeadNowhere) {
    TempDir dir;
    writeFile(dir.file("PLAIN"), "x");
    mkdir(dir.file("USERS.SUP").c_str(), 0755);
    const std::string nul("BAD\0NAME", 8);
    const std::string tooLong = dir.file(std::string(5000, 'n'));
    struct Case {
        const char* title;
        std::string name;
        FileMode mode;
        int error;
    };
    const Case cases[] = {
        {"missing directory, text", dir.file("nowhere/VELDOR.CFG"), FileMode::TextInput, 76},
        {"missing directory, random", dir.file("nowhere/USERS.DAT"), FileMode::Random, 76},
        {"missing directory, binary", dir.file("nowhere/USERS.SUP"), FileMode::Binary, 76},
        {"missing directories, text", dir.file("a/b/c/VELDOR.CFG"), FileMode::TextInput, 76},
        {"through a regular file, text", dir.file("PLAIN/VELDOR.CFG"), FileMode::TextInput, 76},
        {"through a regular file, random", dir.file("PLAIN/USERS.DAT"), FileMode::Random, 76},
        {"name too long, text", tooLong, FileMode::TextInput, 64},
        {"name too long, random", tooLong, FileMode::Random, 64},
        {"name holding a NUL, text", nul, FileMode::TextInput, 64},
        {"name holding a NUL, binary", nul, FileMode::Binary, 64},
        {"empty name, text", "", FileMode::TextInput, 64},
        {"empty name, random", "", FileMode::Random, 64},
        {"a directory, binary", dir.file("USERS.SUP"), FileMode::Binary, 75},
        {"a directory, random", dir.file("USERS.SUP"), FileMode::Random, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FileTable files;
        EXPECT_EQ(errorOf([&] { files.openFile(c.name, c.mode, 1, 256); }), c.error);
        EXPECT_FALSE(files.isOpen(1));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("BAD")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
}

TEST(Opening, ASocketFileIsADriveThatDoesNotRespond) {
    TempDir dir;
    const std::string path = dir.file("SOCKET");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const FileMode mode : {FileMode::TextInput, FileMode::Random, FileMode::Binary}) {
        FileTable files;
        EXPECT_EQ(errorOf([&] { files.openFile(path, mode, 1); }), 71);
    }
    ::close(sock);
}

// A device or a FIFO under the settings file's name would take every write and keep none of
// it: the read-write open refuses it, and nothing is written. The devices are the test's own,
// the same as /dev/null and /dev/full, and the links to them are the user's own.
TEST(Opening, AReadWriteOpenTakesOnlyARegularFile) {
    TempDir dir;
    const std::string fifo = dir.file("FIFO.SUP");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> paths = {fifo};
    std::string noDevices;
    for (const auto& [name, kind] :
         {std::pair{"null", testing::Device::Null}, std::pair{"full", testing::Device::Full}}) {
        const std::string device = dir.file(name);
        noDevices = testing::makeOwnDevice(device, kind);
        if (!noDevices.empty()) break;
        const std::string link = dir.file(std::string(name) + ".SUP");
        ASSERT_EQ(::symlink(device.c_str(), link.c_str()), 0);
        paths.push_back(device);
        paths.push_back(link);
    }
    struct stat before {};
    for (const std::string& path : paths) {
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        for (const FileMode mode : {FileMode::Random, FileMode::Binary}) {
            FileTable files;
            files.setCreationModel(fifo);  // a file the open made would be given this one's mode
            EXPECT_EQ(errorOf([&] { files.openFile(path, mode, 2); }), 75) << path;
            EXPECT_FALSE(files.isOpen(2)) << path;
        }
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << path;
    }
    if (!noDevices.empty()) GTEST_SKIP() << "the FIFO alone: " << noDevices;
}

// A file dated after January 2038 is an ordinary file: its time does not fit 32 bits, and with a
// 32-bit time the system refuses to describe the file at all (EOVERFLOW), which would be a board
// file that is "not a regular file".
TEST(Opening, AFileDatedAfter2038OpensInEveryMode) {
    TempDir dir;
    const std::string path = dir.file("USERS.DAT");
    writeFile(path, "line\r\n");
    const timespec in2040{.tv_sec = 2'208'988'800, .tv_nsec = 0};  // 2040-01-01 00:00:00 UTC
    const timespec times[2] = {in2040, in2040};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << std::strerror(errno);
    const struct {
        FileMode mode;
        Access access;
    } cases[] = {{FileMode::TextInput, Access::ExistingReadOnly},
                 {FileMode::Random, Access::ExistingReadOnly},
                 {FileMode::Binary, Access::CreateReadWrite}};
    for (const auto& c : cases) {
        FileTable files;
        EXPECT_EQ(errorOf([&] { files.openFile(path, c.mode, 1, 6, c.access); }), kNoError)
            << static_cast<int>(c.mode);
        ASSERT_TRUE(files.isOpen(1));
        EXPECT_EQ(files.fileLength(1), 6);
        EXPECT_TRUE(files.stillNamed(1));
    }
}

// The error a step ends the program with, and the reason it gives.
struct Failure {
    int error = kNoError;
    std::string reason;
};
Failure failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const ProgramEnd& end) {
        return {static_cast<int>(end.error), end.reason};
    }
    return {};
}

constexpr char kForeignLink[] =
    "a symbolic link owned by another user; not followed (veldor run as the link's owner "
    "follows it, for example: runuser -u ";
constexpr char kLinkToNothing[] =
    "a symbolic link to a file that does not exist; no file is created through a link";

// A link of the user's own is followed, to the file it names and along a chain of such links;
// one that leads nowhere creates nothing, since the file would be made where the link says and
// not where the board looks.
TEST(Opening, AReadWriteOpenFollowsTheUsersOwnLinksAndCreatesNothingThroughOne) {
    TempDir dir;
    const std::string real = dir.file("real.sup");
    writeFile(real, "ABCD");
    ASSERT_EQ(::symlink("real.sup", dir.file("USERS.SUP").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("USERS.SUP").c_str(), dir.file("CHAIN.SUP").c_str()), 0);
    for (const char* name : {"USERS.SUP", "CHAIN.SUP"}) {
        FileTable files;
        files.openFile(dir.file(name), FileMode::Binary, 1);
        const Bytes bytes = {'x'};
        files.putRecord(1, 2, bytes);
        files.closeFile(1);
        EXPECT_EQ(readFile(real), "AxCD") << name;
        writeFile(real, "ABCD");
    }
    ASSERT_EQ(::symlink("nowhere.sup", dir.file("DANGLING.SUP").c_str()), 0);
    ASSERT_EQ(::symlink("gone/nowhere.sup", dir.file("NODIR.SUP").c_str()), 0);
    for (const char* name : {"DANGLING.SUP", "NODIR.SUP"}) {
        FileTable files;
        const Failure failure =
            failureOf([&] { files.openFile(dir.file(name), FileMode::Binary, 1); });
        EXPECT_EQ(failure.error, 75) << name;
        EXPECT_EQ(failure.reason, kLinkToNothing) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere.sup")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("gone")));
}

// Run as root in a directory another user writes, a link of that user's in the file's place
// would make root write wherever the link points: a root-only file in a root-only directory,
// or a new root-owned file there. Neither is touched, and the refusal says how to follow the
// link if the sysop means it; a chain through such a link is refused where it meets it.
TEST(Opening, AReadWriteOpenFollowsNoLinkOfAnotherUser) {
    TempDir dir;
    const std::string secrets = dir.file("secrets");
    ASSERT_EQ(::mkdir(secrets.c_str(), 0700), 0);
    const std::string secret = secrets + "/passwd";
    const std::string secretText = "root:x:0:0:root:/root:/bin/sh\n";
    writeFile(secret, secretText);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string toSecret = dir.file("USERS.SUP");
    const std::string toNew = dir.file("NEW.SUP");
    const std::string skip = testing::makeForeignLink(secret, toSecret);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_EQ(testing::makeForeignLink(secrets + "/made", toNew), "");
    const passwd* entry = ::getpwuid(testing::kOtherUser);
    const std::string otherUser =
        entry != nullptr ? entry->pw_name : std::to_string(testing::kOtherUser);
    // Root's own link to the other user's.
    ASSERT_EQ(::symlink(toSecret.c_str(), dir.file("CHAIN.SUP").c_str()), 0);
    for (const std::string& path : {toSecret, toNew, dir.file("CHAIN.SUP")}) {
        for (const FileMode mode : {FileMode::Random, FileMode::Binary}) {
            FileTable files;
            const Failure failure = failureOf([&] { files.openFile(path, mode, 1); });
            EXPECT_EQ(failure.error, 75) << path;
            EXPECT_EQ(failure.reason, kForeignLink + otherUser + " -- veldor)") << path;
            EXPECT_FALSE(files.isOpen(1));
        }
    }
    EXPECT_EQ(readFile(secret), secretText);
    EXPECT_FALSE(std::filesystem::exists(secrets + "/made"));
    // Read alone, it is refused as well: what root reads may come out in a report.
    for (const FileMode mode : {FileMode::TextInput, FileMode::Random}) {
        FileTable files;
        const Failure failure =
            failureOf([&] { files.openFile(toSecret, mode, 1, 128, Access::ExistingReadOnly); });
        EXPECT_EQ(failure.error, 75);
        EXPECT_EQ(failure.reason, kForeignLink + otherUser + " -- veldor)");
    }
}

TEST(Opening, AnUnreadableMediumIsADiskMediaError) {
    // Address 0 of the process's own memory is never mapped: reading it fails with EIO.
    FileTable files;
    files.openFile("/proc/self/mem", FileMode::Binary, 1);
    Bytes buffer(4);
    EXPECT_EQ(errorOf([&] { files.getRecord(1, 1, buffer); }), 72);
}

// ---------------------------------------------------------------------------------------------
// Writes that fall short and access that is refused, each in a child process: one that has a
// file size limit, or one that runs without root's rights, reporting through its exit status.

using testing::inChild;
using testing::kCannotDropRights;
using testing::kChildDied;
using testing::Rights;
constexpr int kWrongBytes = 251;

#define SKIP_WITHOUT_UNPRIVILEGED_CHILD(result)                                             \
    if ((result) == kCannotDropRights) {                                                    \
        GTEST_SKIP() << "cannot run a child as uid 65534 here, so permissions cannot deny"; \
    }

TEST(ShortWrites, AWriteStoppedByTheFileSizeLimitIsDiskFullAndLeavesNothingOfItself) {
    const struct {
        const char* name;
        std::string before;  // the file's bytes before the write
        bool changing;       // bytes 100 to 199 of a record just read changed (putRecordChanging)
    } cases[] = {
        // The write from byte 500 crosses the limit of 1,000 bytes after 500 of its bytes.
        // Past the old end: what it stored there becomes zeros again, and the file keeps the
        // length it was given (it reads as before: bytes past the end read as zeros).
        {"a write that lengthens the file", "", false},
        // Inside a file already longer than the limit: the 500 bytes are put back.
        {"a write inside a longer file", std::string(1500, 'o'), false},
        // The changed bytes are put back, and the file, longer than the write's end, is not cut.
        {"a change of bytes read just before", std::string(2000, 'o'), true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("USERS.SUP");
        writeFile(path, c.before);
        const int result = inChild(Rights::Keep, [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1000, 1000};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return kChildDied;
            FileTable files;
            files.openFile(path, FileMode::Binary, 2);
            if (c.changing) {
                Bytes record(c.before.begin() + 500, c.before.begin() + 1500);
                const Bytes was(record.begin() + 100, record.begin() + 200);
                std::fill(record.begin() + 100, record.begin() + 200, 'x');
                files.putRecordChanging(2, 501, record, 100, was);
            } else {
                files.putRecord(2, 501, Bytes(1000, 'x'));
            }
            return kNoError;
        });
        EXPECT_EQ(result, 61) << c.name;
        const std::string after = readFile(path);
        EXPECT_EQ(after.size(), std::max<std::size_t>(c.before.size(), 1000)) << c.name;
        EXPECT_TRUE(after.substr(0, c.before.size()) == c.before) << c.name;
        EXPECT_EQ(after.find_first_not_of('\0', c.before.size()), std::string::npos) << c.name;
    }
}

// A write that lengthens the file fails part-way at the file-size limit; before it puts anything
// back, another program writes the next record past the old end under its own lock. The
// put-back takes away nothing of that record: the failed write's part becomes zeros again, and
// the file is not cut back. Twenty runs, each with the other write made at that very point.
TEST(ShortWrites, AFailedWriteKeepsWhatAnotherProgramWrotePastTheOldEnd) {
    constexpr std::int64_t kRecord = 1000;
    for (int run = 1; run <= 20; ++run) {
        TempDir dir;
        const std::string path = dir.file("USERS.SUP");
        writeFile(path, "");
        const std::string other(kRecord, 'b');
        const int result = inChild(Rights::Keep, [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return kChildDied;
            const rlimit lifted = limit;
            limit.rlim_cur = 600;  // the soft limit alone, so that it can be lifted again
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return kChildDied;
            FileTable files;
            files.openFile(path, FileMode::Binary, 2);
            files.lockRange(2, 0, kRecord, LockMode::Exclusive);
            bool written = false;
            files.setFailedWriteHook([&](const std::string&, std::int64_t, std::size_t stored) {
                if (stored != 600) return;
                // The other program has no limit of its own.
                ::setrlimit(RLIMIT_FSIZE, &lifted);
                written = testing::writeAsAnotherProgram(
                    path, kRecord, kRecord,
                    {{kRecord, std::vector<std::uint8_t>(other.begin(), other.end())}});
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
            try {
                files.putRecord(2, 1, Bytes(kRecord, 'v'));
            } catch (const ProgramEnd& end) {
                return written ? static_cast<int>(end.error) : kWrongBytes;
            }
            return kNoError;
        });
        ASSERT_EQ(result, 61) << "run " << run;
        const std::string after = readFile(path);
        ASSERT_EQ(after.size(), static_cast<std::size_t>(2 * kRecord)) << "run " << run;
        EXPECT_EQ(after.substr(0, kRecord), std::string(kRecord, '\0')) << "run " << run;
        EXPECT_EQ(after.substr(kRecord), other) << "run " << run;
    }
}

TEST(Opening, ATextFileThatIsNotARegularFileIsRefusedAtOnceWithoutWaiting) {
    // A FIFO would hold the open until a writer came, and its reads until the writer wrote; a
    // device reads without end. Each opens in a child that a stuck open or read cannot keep.
    const struct {
        const char* name;
        std::function<std::string(const TempDir&)> make;  // the name to open
    } cases[] = {
        {"a directory", [](const TempDir& dir) { return dir.path(); }},
        {"a FIFO nobody writes",
         [](const TempDir& dir) {
             const std::string path = dir.file("VELDOR.CFG");
             return ::mkfifo(path.c_str(), 0644) == 0 ? path : std::string();
         }},
        {"a device that reads without end",
         [](const TempDir&) { return std::string("/dev/zero"); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = c.make(dir);
        ASSERT_FALSE(path.empty()) << c.name;
        const int result = inChild(Rights::Keep, [&] {
            ::alarm(20);  // a wait for ever ends the child by the alarm's default action
            FileTable files;
            files.openFile(path, FileMode::TextInput, 1);
            return kNoError;
        });
        EXPECT_EQ(result, 75) << c.name;
    }
}

class Permissions : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    }
    std::string fileWithMode(const std::string& name, const std::string& content, mode_t mode) {
        const std::string path = dir.file(name);
        writeFile(path, content);
        ::chmod(path.c_str(), mode);
        return path;
    }
    TempDir dir;
};

// The step that the narrower open does not allow is refused with the error of the open for both:
// "Permission denied" for the file's name and the system's reason, whether it is a write, a
// read or the lock before either, and never the bad descriptor the step itself would meet.
constexpr int kWrongEnd = 252;

int permissionDeniedOr(const std::string& path, const std::function<void()>& step) {
    try {
        step();
    } catch (const ProgramEnd& end) {
        if (end.file != path || end.reason != "Permission denied") return kWrongEnd;
        return static_cast<int>(end.error);
    }
    return kNoError;
}

TEST_F(Permissions, AReadOnlyFileOpensForReadingAndThenRefusesTheWriteAsPermissionDenied) {
    const std::string path = fileWithMode("USERS.DAT", "ABCD", 0444);
    struct Case {
        const char* name;
        std::function<void(FileTable&)> write;
    };
    const Case cases[] = {
        {"write", [](FileTable& files) { files.putRecord(1, 1, bytesOf("WXYZ")); }},
        {"write of changed bytes",
         [](FileTable& files) { files.putRecordChanging(1, 1, bytesOf("ABCZ"), 3, bytesOf("D")); }},
        {"exclusive lock", [](FileTable& files) { files.lockRange(1, 0, 4, LockMode::Exclusive); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = inChild(Rights::Drop, [&] {
            FileTable files;
            files.openFile(path, FileMode::Random, 1, 4);
            Bytes record(4);
            files.getRecord(1, 1, record);
            files.lockRange(1, 0, 4, LockMode::Shared);
            if (record != bytesOf("ABCD")) return kWrongBytes;
            return permissionDeniedOr(path, [&] { c.write(files); });
        });
        SKIP_WITHOUT_UNPRIVILEGED_CHILD(result);
        EXPECT_EQ(result, 70);
        EXPECT_EQ(readFile(path), "ABCD");
    }
}

TEST_F(Permissions, AWriteOnlyFileOpensForWritingAndThenRefusesTheReadAsPermissionDenied) {
    const std::string path = fileWithMode("USERS.SUP", "ABCD", 0222);
    for (const bool lockFirst : {false, true}) {
        SCOPED_TRACE(lockFirst ? "shared lock" : "read");
        const int result = inChild(Rights::Drop, [&] {
            FileTable files;
            files.openFile(path, FileMode::Binary, 2);
            files.putRecord(2, 3, bytesOf("xy"));
            return permissionDeniedOr(path, [&] {
                if (lockFirst) files.lockRange(2, 0, 2, LockMode::Shared);
                Bytes back(2);
                files.getRecord(2, 1, back);
            });
        });
        SKIP_WITHOUT_UNPRIVILEGED_CHILD(result);
        EXPECT_EQ(result, 70);
    }
    ::chmod(path.c_str(), 0644);  // the owner may not read it either until then
    EXPECT_EQ(readFile(path), "ABxy");
}

// An ordinary user may not give a file away: the file it creates beside a model of another
// user's (root's /etc/passwd) stays its own, with the mode its umask gives, and the open
// succeeds. Run as root, the child runs as uid 65534.
TEST_F(Permissions, AFileAnOrdinaryUserCreatesStaysItsOwnBesideAnotherUsersModel) {
    const std::string model = "/etc/passwd";
    struct stat modelStatus {};
    if (::stat(model.c_str(), &modelStatus) != 0 || modelStatus.st_uid != 0) {
        GTEST_SKIP() << "no file of root's to take as the model: " << model;
    }
    const std::string created = dir.file("USERS.SUP");
    std::filesystem::permissions(dir.path(), std::filesystem::perms(01777));  // it may create
    const int result = inChild(Rights::Drop, [&] {
        if (::geteuid() == 0) return kCannotDropRights;
        ::umask(077);
        FileTable files;
        files.setCreationModel(model);
        files.openFile(created, FileMode::Binary, 1);
        files.putRecord(1, 1, bytesOf("xy"));
        struct stat status {};
        if (::stat(created.c_str(), &status) != 0) return kWrongBytes;
        if (status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0600) return kWrongEnd;
        return kNoError;
    });
    SKIP_WITHOUT_UNPRIVILEGED_CHILD(result);
    EXPECT_EQ(result, kNoError);
    EXPECT_EQ(readFile(created), "xy");
}

TEST_F(Permissions, RefusedOpensArePathFileAccessErrors) {
    const std::string closed = fileWithMode("CLOSED", "secret", 0000);
    const std::string sealed = dir.file("SEALED");
    ::mkdir(sealed.c_str(), 0555);
    const std::tuple<const char*, std::string, FileMode> cases[] = {
        {"unreadable text file", closed, FileMode::TextInput},
        {"file with no access at all", closed, FileMode::Random},
        {"missing file in a directory that may not be written", sealed + "/USERS.SUP",
         FileMode::Binary},
    };
    for (const auto& [title, path, mode] : cases) {
        SCOPED_TRACE(title);
        const int result = inChild(Rights::Drop, [&, &path = path, mode = mode] {
            FileTable files;
            files.openFile(path, mode, 1);
            return kNoError;
        });
        SKIP_WITHOUT_UNPRIVILEGED_CHILD(result);
        EXPECT_EQ(result, 75);
    }
    EXPECT_FALSE(std::filesystem::exists(sealed + "/USERS.SUP"));
}

// A program that is running cannot be opened for writing (ETXTBSY): another process holds it.
class RunningProgram : public Permissions {
  protected:
    void start(mode_t mode) {
        path_ = dir.file("RUNNING");
        std::filesystem::copy_file("/bin/sleep", path_);
        ::chmod(path_.c_str(), mode);
        char* const arguments[] = {path_.data(), const_cast<char*>("30"), nullptr};
        ASSERT_EQ(::posix_spawn(&pid_, path_.c_str(), nullptr, nullptr, arguments, environ), 0);
        // Wait until the program has replaced the child, so its file is held: from then on it
        // cannot be opened for writing. (Its /proc entry cannot tell: a program its user may not
        // read runs undumpable, and only root may read where its exe link points.)
        // Up to 20 s: on a loaded machine, and under an emulator, the exec takes long.
        for (int i = 0; i < 10'000; ++i) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0 && errno == ETXTBSY) return;
            if (fd >= 0) ::close(fd);
            ::usleep(2000);
        }
        FAIL() << "the program did not start";
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string path_;
    pid_t pid_ = 0;
};

TEST_F(RunningProgram, IsOpenedForReadingOnly) {
    ASSERT_NO_FATAL_FAILURE(start(0755));
    FileTable files;
    files.openFile(path_, FileMode::Binary, 1);
    Bytes magic(4);
    files.getRecord(1, 1, magic);
    EXPECT_EQ(magic, bytesOf("\x7f"
                             "ELF"));
    // Held by another process: the write is refused as the open for writing was.
    EXPECT_EQ(errorOf([&] { files.putRecord(1, 1, magic); }), 70);
}

TEST_F(RunningProgram, ThatMayNotBeReadIsPermissionDenied) {
    // Write access is held by the running program; reading is refused by the mode.
    ASSERT_NO_FATAL_FAILURE(start(0313));
    const int result = inChild(Rights::Drop, [&] {
        FileTable files;
        files.openFile(path_, FileMode::Random, 1);
        return kNoError;
    });
    SKIP_WITHOUT_UNPRIVILEGED_CHILD(result);
    EXPECT_EQ(result, 70);
}

}  // namespace
}  // namespace veldor
