/*
 * Turns plain board plans into the fixed-length binary records of a board's data files, writes
 * them to disk and reads them back for comparison. BoardDirectory drives the usual path: it makes
 * a temporary directory, has writeBoardFiles encode and write the plan, then writes the
 * configuration that points at the data. Its reading methods find a user's bytes through the
 * layout computed from the same plan, so the layout must keep matching the files. File calls that
 * fail go through systemFailure, which throws with the current errno.
 */
#include "testing/board_builder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "data/byte_order.h"

namespace veldor::testing {

namespace {

// Reads errno itself, so a caller must come here before another call can change it. The read and
// write loops therefore save errno around close.
[[noreturn]] void systemFailure(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// Copies `text` into the field and zeros the rest of it; a text longer than the field is a
// mistake in the test, not something to cut short silently.
void putText(HostRecord& record, std::size_t offset, std::size_t width, const std::string& text) {
    // A text of exactly the field's width is accepted and leaves no terminating zero.
    if (text.size() > width) {
        throw std::length_error("text of " + std::to_string(text.size()) + " bytes in a field of " +
                                std::to_string(width));
    }
    // The zeros replace the filler that the encoders spread over the whole record, so filler
    // survives only outside the fields written later.
    std::fill_n(record.begin() + offset, width, std::uint8_t{0});
    std::copy(text.begin(), text.end(), record.begin() + offset);
}

void appendRecord(std::vector<std::uint8_t>& bytes, const HostRecord& record) {
    bytes.insert(bytes.end(), record.begin(), record.end());
}

}  // namespace

HostRecord encodeUserRecord(const UserPlan& user) {
    using namespace user_field;
    HostRecord record;
    // The filler has to go in first; after the fields it would overwrite them.
    record.fill(user.filler);
    putText(record, kNameOffset, kNameWidth, user.name);
    putText(record, kLastCallOffset, kLastCallWidth, user.lastCall);
    return record;
}

HostRecord encodeConferenceRecord(const ConferencePlan& conference) {
    using namespace conference_field;
    HostRecord record;
    record.fill(conference.filler);
    storeInt16(std::span(record).subspan(kNetworkFlagOffset, 2), conference.networkFlag);
    storeInt16(std::span(record).subspan(kIsPrivateOffset, 2), conference.isPrivate);
    putText(record, kNameOffset, kNameWidth, conference.name);
    putText(record, kNetworkNameOffset, kNetworkNameWidth, conference.networkName);
    storeInt32(std::span(record).subspan(kHighMessageOffset, 4), conference.highMessage);
    return record;
}

UserSettings emptySettings(std::int64_t conferenceCount, std::int64_t fileAreaCount) {
    UserSettings settings;
    settings.entries = ConferenceEntries(static_cast<std::size_t>(conferenceCount));
    settings.fileAreaWords.resize(fileAreaCount);
    return settings;
}

BoardPlan twoNetworkBoard(int users, std::int64_t perNetwork, std::int64_t fileAreaCount) {
    BoardPlan board;
    board.users = numberedUsers(users, "");
    board.conferences.push_back({.name = "Main Board", .highMessage = 100});
    // Main Board takes conference number 1, so step i makes conference i + 2: i = 0 is conference
    // 2 on NetA, i = 1 is conference 3 on NetB. entriesMissed relies on this same numbering.
    for (std::int64_t i = 0; i < 2 * perNetwork; ++i) {
        board.conferences.push_back({.name = "Echo " + std::to_string(i),
                                     .networkFlag = 1,
                                     .networkName = i % 2 == 0 ? "NetA" : "NetB",
                                     .highMessage = static_cast<std::int32_t>(1000 + i)});
    }
    board.fileAreaCount = fileAreaCount;
    const auto conferences = static_cast<std::int64_t>(board.conferences.size());
    for (int u = 1; u <= users; ++u) {
        UserSettings settings = emptySettings(conferences, fileAreaCount);
        for (std::int64_t c = 1; c <= conferences; ++c) {
            // Within one user's record the last value differs from conference to conference, so an
            // entry written to the wrong place shows up. User 2 has 2, 3, 4 for conferences 1, 2,
            // 3.
            settings.entry(c) = {0, 1, -1, static_cast<std::int16_t>(c + u - 1)};
        }
        for (std::int64_t f = 0; f < fileAreaCount; ++f) {
            // The sign alternates and u starts at 1, so u + f is never zero: user 1 gets -1, 2,
            // -3, 4. A word that was cleared by mistake can thus be told from an untouched one.
            settings.fileAreaWords[f] = static_cast<std::int16_t>(f % 2 == 0 ? -(u + f) : u + f);
        }
        board.settings.push_back(settings);
    }
    return board;
}

std::array<std::int64_t, 2> entriesMissed(const UserSettings& before, const UserSettings& after,
                                          std::int64_t perNetwork, std::int32_t offsetA,
                                          std::int32_t offsetB) {
    std::array<std::int64_t, 2> missed{0, 0};
    for (std::int64_t i = 0; i < 2 * perNetwork; ++i) {
        const std::int64_t c = i + 2;
        const std::int32_t offset = i % 2 == 0 ? offsetA : offsetB;
        // The entry a finished pass leaves: queued, no access, the pointer set back from the
        // highest message by the offset, the auxWord as before. With i = 3 and offsetB = 10,
        // conference 5 must have pointer 993.
        const ConferenceEntry passed{1, 0, static_cast<std::int32_t>(1000 + i - offset),
                                     before.entry(c).auxWord};
        // The whole entry is compared, so a changed auxWord counts as a miss just like a wrong
        // pointer. Slot 0 counts NetA and slot 1 NetB; conference 1 is not looked at.
        if (after.entry(c) != passed) ++missed[static_cast<std::size_t>(i % 2)];
    }
    return missed;
}

// File names are appended directly to dataDirectory, so it must end in "/".
void writeBoardFiles(const BoardPlan& board, const std::string& dataDirectory) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(board.users.size() * kHostRecordLength);
    for (const auto& user : board.users) appendRecord(bytes, encodeUserRecord(user));
    writeWholeFile(dataDirectory + "USERS.DAT", bytes);

    bytes.clear();
    bytes.reserve(board.conferences.size() * kHostRecordLength);
    for (const auto& conference : board.conferences) {
        appendRecord(bytes, encodeConferenceRecord(conference));
    }
    writeWholeFile(dataDirectory + "MCONF.DAT", bytes);

    // The file-area records are all zeros; only their number comes from the plan.
    bytes.assign(board.fileAreaCount * kFileAreaRecordLength, 0);
    writeWholeFile(dataDirectory + "FAREA.DAT", bytes);

    // Returning here leaves a USERS.SUP that already stands in the directory as it is.
    if (!board.writeSettingsFile) return;
    // Raw bytes skip the length check below, which lets a test write a file that is cut short or
    // malformed.
    if (board.rawSettings) {
        writeWholeFile(dataDirectory + "USERS.SUP", *board.rawSettings);
        return;
    }
    const SettingsLayout layout{static_cast<std::int64_t>(board.conferences.size()),
                                board.fileAreaCount};
    bytes.clear();
    for (const auto& settings : board.settings) {
        const auto record = encodeSettings(settings);
        // Records are found by multiples of one length, so a single record of another shape would
        // shift every user after it.
        if (static_cast<std::int64_t>(record.size()) != layout.recordLength()) {
            throw std::length_error("settings record of " + std::to_string(record.size()) +
                                    " bytes on a board whose records are " +
                                    std::to_string(layout.recordLength()));
        }
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    writeWholeFile(dataDirectory + "USERS.SUP", bytes);
}

void writeConfig(const std::string& configDirectory, const std::string& firstLine,
                 const std::string& dataPath) {
    // Unlike the data directory, configDirectory comes without a trailing "/".
    writeWholeFile(configDirectory + "/VELDOR.CFG", firstLine + "\r\n" + dataPath + "\r\n");
}

std::vector<UserPlan> sampleUsers(int count) {
    std::vector<UserPlan> users = {
        {"Ann Smith", "01-02-93"}, {"Bob Jones", "03-04-93"}, {"Cy Young", "05-06-93"}};
    // A count above three adds users with empty names and empty last calls.
    users.resize(static_cast<std::size_t>(count));
    return users;
}

std::vector<ConferencePlan> sampleConferences(int count) {
    std::vector<ConferencePlan> conferences = {
        {.name = "Main Board", .highMessage = 100},
        {.name = "Sysop Lounge", .isPrivate = 1, .highMessage = 500},
        {.name = "Trading Post", .highMessage = 50},
    };
    // A count above three adds conferences with default values.
    conferences.resize(static_cast<std::size_t>(count));
    return conferences;
}

std::vector<UserPlan> numberedUsers(int count, const std::string& lastCall) {
    std::vector<UserPlan> users;
    for (int u = 1; u <= count; ++u) users.push_back({"User " + std::to_string(u), lastCall});
    return users;
}

std::vector<ConferencePlan> twoNetworkConferences() {
    return {
        {.name = "Main Board", .highMessage = 100},
        {.name = "NetA General", .networkFlag = 1, .networkName = "NetA", .highMessage = 500},
        {.name = "NetA Sysops",
         .networkFlag = 1,
         .isPrivate = 1,
         .networkName = "NetA",
         .highMessage = 70},
        {.name = "NetB Chat", .networkFlag = 1, .networkName = "NetB", .highMessage = 300},
    };
}

std::vector<std::uint8_t> withEntry(std::vector<std::uint8_t> file, const SettingsLayout& layout,
                                    std::int64_t user, std::int64_t conferenceIndex,
                                    const ConferenceEntry& entry) {
    const auto bytes = encodeEntry(entry);
    // Conference numbers start at 1 and entries stand at the front of a record, so conference 3
    // begins two entry lengths after the user's record offset.
    const auto at = static_cast<std::size_t>(layout.recordOffset(user) +
                                             (conferenceIndex - 1) * kConferenceEntryLength);
    if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) systemFailure("cannot open", path);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        // A signal arrived before any byte was read; the same read is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(descriptor);
            errno = error;
            systemFailure("cannot read", path);
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(descriptor);
    return bytes;
}

void writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    // An existing file is emptied but keeps its mode; 0644, less the umask, applies only to a file
    // created here.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) systemFailure("cannot create", path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One write may take only part of the bytes, so each round continues from what is already
        // done.
        const ssize_t put = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk instead of
            // looping forever.
            const int error = put < 0 ? errno : ENOSPC;
            ::close(descriptor);
            errno = error;
            systemFailure("cannot write", path);
        }
        done += static_cast<std::size_t>(put);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(descriptor) != 0) systemFailure("cannot close", path);
}

void writeWholeFile(const std::string& path, const std::string& text) {
    // The explicit byte span selects the other overload and carries the text's length, so zeros
    // inside the text are written as well.
    writeWholeFile(path,
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> bytesOfEvenIfClosed(const std::string& path) {
    namespace fs = std::filesystem;
    if (::access(path.c_str(), R_OK) == 0) return readWholeFile(path);
    // The full mode is remembered before owner read is added, so that exactly the same bits can be
    // put back.
    const fs::perms mode = fs::status(path).permissions();
    fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
    auto bytes = readWholeFile(path);
    fs::permissions(path, mode);
    return bytes;
}

FileTree treeOf(const std::string& root) {
    namespace fs = std::filesystem;
    FileTree tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(item.path(), root).string();
        // Links must be tested first, because is_directory follows them and would list a link to a
        // directory as a directory. The iterator does not descend into such links by default.
        if (item.is_symlink()) {
            // Indexing the map is enough to insert the name with an empty value.
            tree[relative + " -> " + fs::read_symlink(item.path()).string()];
        } else if (item.is_directory()) {
            tree[relative + "/"];
        } else {
            tree[relative] = bytesOfEvenIfClosed(item.path().string());
        }
    }
    return tree;
}

std::string treeListing(const FileTree& tree) {
    std::string text;
    for (const auto& [path, bytes] : tree) {
        text += path + " (" + std::to_string(bytes.size()) + " bytes)\n";
    }
    return text;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so the
    // pattern must be a writable string.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/veldor-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) systemFailure("cannot make", pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

BoardDirectory::BoardDirectory(const BoardPlan& board)
    : layout_{static_cast<std::int64_t>(board.conferences.size()), board.fileAreaCount} {
    // dir_ is declared before layout_ and already exists here. If a later step throws, its
    // destructor still removes the directory.
    std::filesystem::create_directory(dataPath());
    writeBoardFiles(board, dataPath());
    writeConfig(root(), board.configFirstLine, dataPath());
}

UserSettings BoardDirectory::settingsOf(std::int64_t user) const {
    const auto file = settingsBytes();
    std::vector<std::uint8_t> record(layout_.recordLength(), 0);
    const auto offset = layout_.recordOffset(user);
    for (std::size_t i = 0; i < record.size(); ++i) {
        const auto at = static_cast<std::size_t>(offset) + i;
        // A record partly or wholly past the end of the file keeps its zeros there. A missing file
        // throws instead, unlike in entryOf.
        if (at < file.size()) record[i] = file[at];
    }
    return decodeSettings(record, layout_);
}

ConferenceEntry BoardDirectory::entryOf(std::int64_t user, std::int64_t conferenceIndex) const {
    std::array<std::uint8_t, kConferenceEntryLength> bytes{};
    const int descriptor = ::open(dataFile("USERS.SUP").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        const off_t at = static_cast<off_t>(layout_.recordOffset(user) +
                                            (conferenceIndex - 1) * kConferenceEntryLength);
        // The result may be ignored because the buffer starts as zeros: a short read, or a file
        // that could not be opened, leaves zeros in the bytes not read.
        [[maybe_unused]] const ssize_t got = ::pread(descriptor, bytes.data(), bytes.size(), at);
        ::close(descriptor);
    }
    // The buffer holds a single entry, so it is decoded as number 1 whatever the conference.
    return decodeEntry(bytes, 1);
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& path)
    : previous_(std::filesystem::current_path().string()) {
    // The old directory is stored in the initializer list, before this change, so the destructor
    // can return to it.
    std::filesystem::current_path(path);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

}  // namespace veldor::testing
