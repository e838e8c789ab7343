#pragma once
// The board's file names as DOS finds them on a Linux file system. A DOS emulator keeps the case
// of the files that already exist and gives the files DOS programs create lower-case names, so a
// board may hold users.dat where the tool asks for USERS.DAT. A name is found in its directory
// as DOS finds it: the exact name first; else the one entry whose name equals it when the
// letters A to Z are compared without regard to case (no other letters are folded, whatever
// the locale). Two or more such entries and no exact one is an ambiguity the tool refuses to
// guess at. Only the last part of a path is matched this way; the directories before it are
// used exactly as written.
//
// The board's four files are held to a stricter rule (findBoardFiles): two entries that equal
// one of their names under A-Z folding are refused even when one is the exact name, since the
// board, as its emulator finds names, may open the other one. They are found at start-up and
// again before each command of the screen that writes, so that a second file made meanwhile is
// seen before anything is written.

#include <span>
#include <string>
#include <string_view>

namespace veldor {

// Pure rules, tested directly.

// True when the two names are the same once A-Z and a-z are taken as one.
bool equalFoldingAsciiCase(std::string_view a, std::string_view b);

enum class NameMatch {
    Exact,      // an entry is exactly the name
    Folded,     // no exact entry; exactly one equal to it under A-Z folding
    None,       // no entry equals it
    Ambiguous,  // no exact entry; two or more equal to it under A-Z folding
};
struct NameChoice {
    NameMatch match = NameMatch::None;
    std::string name;  // the entry to use (Exact, Folded); the name asked for otherwise
};
// Chooses among a directory's entries the one DOS would open for `wanted`.
NameChoice chooseDosName(std::string_view wanted, std::span<const std::string> entries);

// `name` with the letter case of `model` letter by letter: where model holds a lower-case
// letter the letter of name becomes lower case, where it holds an upper-case one, upper case;
// everything else stays as in name. For two names of one shape ("USERS.SUP" after "users.dat"
// gives "users.sup"); characters of name beyond the end of model stay as they are.
std::string withCaseOf(std::string_view name, std::string_view model);

// The file system.

struct FoundName {
    bool exists = false;  // false: nothing in the directory equals the name, even folded
    std::string path;     // the path to open: the exact path, or the entry found in its place
};
// Looks up `path` in its directory as described above. The exact name is tried first with one
// lstat; the directory is listed only when it is missing. A directory that cannot be listed
// leaves the name as it is (the open that follows reports what is wrong). An ambiguous name ends
// the program with "Path/File access error" (75) for the name asked for, saying which files
// match it.
FoundName findDosName(const std::string& path);

// The board's four data files under one DataPath, from one listing of the directory: each the
// one entry that equals its name under A-Z folding, exact or not; two or more such entries end
// the program with "Path/File access error" (75), naming them, even when one is the exact name.
// A directory that cannot be listed has each name looked up alone, as findDosName does.
// USERS.SUP, when it does not exist yet, is named in the case the board's USERS.DAT has, so that the board finds the
// file the tool creates under the name it would give it itself, and no second file that differs
// only in case ever appears beside it.
struct BoardFiles {
    std::string fileAreas;    // FAREA.DAT
    std::string users;        // USERS.DAT
    std::string conferences;  // MCONF.DAT
    std::string settings;     // USERS.SUP
};
BoardFiles findBoardFiles(const std::string& dataPath);

}  // namespace veldor
