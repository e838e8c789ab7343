#pragma once
// Writes real boards for tests, the demo board and the benchmarks: USERS.DAT, MCONF.DAT,
// FAREA.DAT, USERS.SUP and VELDOR.CFG from plain values, into a fresh temporary directory, and
// reads the files back for assertions.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/host_records.h"
#include "data/settings.h"

namespace veldor::testing {

struct UserPlan {
    std::string name{};       // up to 31 bytes; 31 bytes leave no terminating zero
    std::string lastCall{};   // up to 15 bytes, stored as given
    std::uint8_t filler = 0;  // the bytes the tool does not interpret
};

struct ConferencePlan {
    std::string name{};  // up to 41 bytes
    std::int16_t networkFlag = 0;
    std::int16_t isPrivate = 0;
    std::string networkName{};  // up to 41 bytes; may hold zeros (leftovers of an older name)
    std::int32_t highMessage = 0;
    std::uint8_t filler = 0;
};

struct BoardPlan {
    std::vector<UserPlan> users{};
    std::vector<ConferencePlan> conferences{};
    std::int64_t fileAreaCount = 0;
    // Records of users 1, 2, ... in USERS.SUP (fewer than the users leaves the rest without one).
    std::vector<UserSettings> settings{};
    // When set, USERS.SUP is written with exactly these bytes instead (and `settings` is unused).
    std::optional<std::vector<std::uint8_t>> rawSettings{};
    bool writeSettingsFile = true;  // false: no USERS.SUP at all
    std::string configFirstLine = "Veldor board";
};

HostRecord encodeUserRecord(const UserPlan& user);
HostRecord encodeConferenceRecord(const ConferencePlan& conference);

// The users most test boards start from: Ann Smith (last call 01-02-93), Bob Jones (03-04-93)
// and Cy Young (05-06-93), the first `count` of them.
std::vector<UserPlan> sampleUsers(int count);
// The conferences most test boards start from: the public Main Board (highest message 100), the
// private Sysop Lounge (500) and the public Trading Post (50), the first `count` of them.
std::vector<ConferencePlan> sampleConferences(int count);

// Users named "User 1", "User 2", ... up to "User `count`", each with the last call `lastCall`.
std::vector<UserPlan> numberedUsers(int count, const std::string& lastCall = "01-02-93");
// Four conferences over two networks and the local group: the local Main Board (highest
// message 100), NetA General (500), the private NetA Sysops (70) and NetB Chat (300).
std::vector<ConferencePlan> twoNetworkConferences();

// Settings of the board's shape with every entry zero.
UserSettings emptySettings(std::int64_t conferenceCount, std::int64_t fileAreaCount);

// A board on which two programs pass over two networks of the same users at once: conference 1
// local, then `perNetwork` conferences each of NetA and NetB taking turns (index 2 + i on NetA
// when i is even, with highest message 1000 + i); users "User 1", "User 2", ..., each with a
// record in USERS.SUP in which every entry is not queued, with access, pointer -1 and an auxWord
// of its own, and every file-area word nonzero.
BoardPlan twoNetworkBoard(int users, std::int64_t perNetwork, std::int64_t fileAreaCount);
// For a user of such a board, after NetA was turned on with offset `offsetA` and NetB with
// `offsetB` (no access granted): how many entries of NetA and of NetB are not as those two
// passes make them, from what the user's record held before.
std::array<std::int64_t, 2> entriesMissed(const UserSettings& before, const UserSettings& after,
                                          std::int64_t perNetwork, std::int32_t offsetA,
                                          std::int32_t offsetB);

// The ten bytes of one entry put into a copy of a whole settings file at user u, conference c
// (the file lengthened with zeros where it is too short).
std::vector<std::uint8_t> withEntry(std::vector<std::uint8_t> file, const SettingsLayout& layout,
                                    std::int64_t user, std::int64_t conferenceIndex,
                                    const ConferenceEntry& entry);

// Writes the four data files into dataDirectory (which must exist).
void writeBoardFiles(const BoardPlan& board, const std::string& dataDirectory);
// Writes VELDOR.CFG into configDirectory: the first line, CR LF, the data path, CR LF.
void writeConfig(const std::string& configDirectory, const std::string& firstLine,
                 const std::string& dataPath);

std::vector<std::uint8_t> readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);
void writeWholeFile(const std::string& path, const std::string& text);

// The bytes of the file at `path`, which the user running the tests owns. A file whose mode
// keeps even its owner from reading it is given owner read for the moment of reading, and then
// its own mode again, so a test can look at files it has closed off from the program.
std::vector<std::uint8_t> bytesOfEvenIfClosed(const std::string& path);

// Every regular file under `root` with its bytes, every directory (with an empty value and a
// trailing "/") and every symbolic link (" -> " and its target), by path relative to `root`:
// two listings are equal when the trees hold the same names with the same bytes.
using FileTree = std::map<std::string, std::vector<std::uint8_t>>;
FileTree treeOf(const std::string& root);
// One line per entry: its path and its length.
std::string treeListing(const FileTree& tree);

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }  // no trailing "/"

  private:
    std::string path_;
};

// A board in a temporary directory: VELDOR.CFG at root(), the data files in root()/board/.
class BoardDirectory {
  public:
    explicit BoardDirectory(const BoardPlan& board);
    const std::string& root() const { return dir_.path(); }
    std::string dataPath() const { return dir_.path() + "/board/"; }  // with its trailing "/"
    std::string dataFile(const std::string& name) const { return dataPath() + name; }

    std::vector<std::uint8_t> settingsBytes() const { return readWholeFile(dataFile("USERS.SUP")); }
    // User u's record as it stands in USERS.SUP (zeros past the end).
    UserSettings settingsOf(std::int64_t user) const;
    // Conference c's entry of user u as USERS.SUP holds it now, its ten bytes read alone (zeros
    // past the end): cheap enough to watch a pass in progress.
    ConferenceEntry entryOf(std::int64_t user, std::int64_t conferenceIndex) const;
    const SettingsLayout& layout() const { return layout_; }

  private:
    TempDir dir_;
    SettingsLayout layout_;
};

// Changes the working directory for its lifetime (start-up reads VELDOR.CFG from there).
class ScopedWorkingDirectory {
  public:
    explicit ScopedWorkingDirectory(const std::string& path);
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  private:
    std::string previous_;
};

}  // namespace veldor::testing
