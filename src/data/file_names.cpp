#include "data/file_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "system/link_rule.h"
#include "system/numbered_files.h"
#include "system/program_end.h"
#include "text/values.h"

namespace veldor {

namespace {

// The directory part of a path, with its trailing "/", and the last part.
struct PathParts {
    std::string directory;  // "" for a bare name: the current directory
    std::string last;
};
PathParts splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Whether the file holds anything but zero bytes; nothing when it cannot be read (it is no
// regular file, or reading it is refused).
std::optional<bool> holdsOnlyZeros(const std::string& path) {
    int descriptor = -1;
    try {
        descriptor = openRegularFileForReading(path);
    } catch (const ProgramEnd&) {
        return std::nullopt;
    }
    std::array<unsigned char, 65536> block;
    std::optional<bool> zeros = true;
    for (;;) {
        const ssize_t got = ::read(descriptor, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) zeros.reset();
        if (got <= 0) break;
        if (std::any_of(block.begin(), block.begin() + got, [](unsigned char b) { return b != 0; })) {
            zeros = false;
            break;
        }
    }
    ::close(descriptor);
    return zeros;
}

// One of the files that match a name, as the operator needs to tell them apart: "users.sup
// (45792 bytes, changed 2027-01-04 09:55:01, not all zeros)".
std::string describedEntry(const std::string& directory, const std::string& entry) {
    const std::string path = directory + entry;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return entry;
    if (S_ISLNK(status.st_mode)) return entry + " (a symbolic link)";
    if (!S_ISREG(status.st_mode)) return entry + " (not a regular file)";
    char changed[32] = "";
    tm local {};
    const time_t seconds = status.st_mtim.tv_sec;
    if (::localtime_r(&seconds, &local) != nullptr) {
        std::strftime(changed, sizeof changed, "%Y-%m-%d %H:%M:%S", &local);
    }
    const std::optional<bool> zeros = holdsOnlyZeros(path);
    return entry + " (" + std::to_string(static_cast<std::int64_t>(status.st_size)) +
           (status.st_size == 1 ? " byte" : " bytes") + ", changed " + changed + ", " +
           (!zeros ? "not readable" : *zeros ? "all zeros" : "not all zeros") + ")";
}

// Why an ambiguous name is refused: "two files match: Users.dat (...), users.dat (...)", the
// entries in byte order, so that the message is the same whatever order the directory lists
// them in, each with what tells it apart, and what to do about it.
[[noreturn]] void refuseAmbiguity(const std::string& path, const std::string& directory,
                                  std::vector<std::string> entries,
                                  StepLocation where = StepLocation::current()) {
    static constexpr const char* kCounts[] = {"two", "three", "four",  "five",
                                              "six", "seven", "eight", "nine"};
    std::sort(entries.begin(), entries.end());
    const std::size_t count = entries.size();
    std::string reason =
        count >= 2 && count < 2 + std::size(kCounts) ? kCounts[count - 2] : std::to_string(count);
    reason += " files match: ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) reason += ", ";
        reason += describedEntry(directory, entries[i]);
    }
    ProgramEnd end{ProgramEnd::Kind::Fatal, ErrorCode::PathFileAccessError, stepAddress(where),
                   path, reason};
    end.advice =
        "the board and veldor may each open another of them: stop the board, keep the one it "
        "writes, move the other out of the directory, and start the board again";
    throw end;
}

// The entries of the directory that equal one of `names` under folding; false when it cannot be
// read. The directory is reached as the board's files are (system/link_rule.h), so that no
// listing follows a link the open of the files would refuse; such a directory counts as one
// that cannot be read, and the open that follows says why.
bool foldedEntries(const std::string& directory, std::span<const std::string> names,
                   std::vector<std::string>& entries) {
    const GuardedOpen open = openDirectoryFollowingOwnLinks(directory.empty() ? "." : directory);
    if (open.descriptor < 0) return false;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(open.descriptor), ::closedir);
    if (!listing) {
        ::close(open.descriptor);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) return errno == 0;
        for (const std::string& name : names) {
            if (equalFoldingAsciiCase(entry->d_name, name)) {
                entries.emplace_back(entry->d_name);
                break;
            }
        }
    }
}

}  // namespace

bool equalFoldingAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperCase(a[i]) != upperCase(b[i])) return false;
    }
    return true;
}

NameChoice chooseDosName(std::string_view wanted, std::span<const std::string> entries) {
    const std::string* folded = nullptr;
    std::size_t foldedCount = 0;
    for (const std::string& entry : entries) {
        if (entry == wanted) return {NameMatch::Exact, entry};
        if (equalFoldingAsciiCase(entry, wanted)) {
            folded = &entry;
            ++foldedCount;
        }
    }
    if (foldedCount == 1) return {NameMatch::Folded, *folded};
    return {foldedCount == 0 ? NameMatch::None : NameMatch::Ambiguous, std::string(wanted)};
}

std::string withCaseOf(std::string_view name, std::string_view model) {
    std::string result(name);
    for (std::size_t i = 0; i < result.size() && i < model.size(); ++i) {
        char& c = result[i];
        if (model[i] >= 'a' && model[i] <= 'z' && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (model[i] >= 'A' && model[i] <= 'Z') {
            c = upperCase(c);
        }
    }
    return result;
}

FoundName findDosName(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) return {true, path};
    // Only a name missing from a directory that exists is looked for under other cases; any
    // other failure is left to the open, which reports it.
    if (errno != ENOENT) return {false, path};
    const PathParts parts = splitPath(path);
    if (parts.last.empty()) return {false, path};
    std::vector<std::string> entries;
    if (!foldedEntries(parts.directory, std::span(&parts.last, 1), entries)) return {false, path};
    const NameChoice choice = chooseDosName(parts.last, entries);
    switch (choice.match) {
        case NameMatch::Exact:  // it appeared since the lstat
        case NameMatch::Folded:
            return {true, parts.directory + choice.name};
        case NameMatch::None:
            return {false, path};
        case NameMatch::Ambiguous:
            break;
    }
    refuseAmbiguity(path, parts.directory, std::move(entries));
}

namespace {

// The board's file `wanted` in `directory`, from the entries of its directory that equal it
// under folding: two or more are refused, even when one of them is the exact name, since the
// board, as its emulator finds names, may use another one than the tool, and the two would then
// work on different files.
FoundName boardFileAmong(const std::string& directory, const std::string& wanted,
                         const std::vector<std::string>& listing) {
    std::vector<std::string> matching;
    for (const std::string& entry : listing) {
        if (equalFoldingAsciiCase(entry, wanted)) matching.push_back(entry);
    }
    if (matching.size() > 1) {
        refuseAmbiguity(directory + wanted, directory, std::move(matching));
    }
    if (matching.empty()) return {false, directory + wanted};
    return {true, directory + matching.front()};
}

}  // namespace

BoardFiles findBoardFiles(const std::string& dataPath) {
    // The data path is the start of each file's path: its last part, when it does not end in
    // "/", is the start of each file's name.
    const PathParts parts = splitPath(dataPath);
    const std::string wanted[] = {parts.last + "FAREA.DAT", parts.last + "USERS.DAT",
                                  parts.last + "MCONF.DAT", parts.last + "USERS.SUP"};
    // One listing for the four names.
    std::vector<std::string> listing;
    const bool listed = foldedEntries(parts.directory, wanted, listing);
    const auto find = [&](const std::string& name) {
        // A directory that cannot be listed: each name is looked up alone.
        if (!listed) return findDosName(parts.directory + name);
        return boardFileAmong(parts.directory, name, listing);
    };
    BoardFiles files;
    files.fileAreas = find(wanted[0]).path;
    files.users = find(wanted[1]).path;
    files.conferences = find(wanted[2]).path;
    const FoundName settings = find(wanted[3]);
    files.settings = settings.path;
    if (!settings.exists) {
        // Both names lie in the one directory and have the same shape, so the last parts line
        // up letter for letter.
        const PathParts name = splitPath(settings.path);
        const PathParts model = splitPath(files.users);
        files.settings = name.directory + withCaseOf(name.last, model.last);
    }
    return files;
}

}  // namespace veldor
