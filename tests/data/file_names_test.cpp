/*
 * Checks how a DOS name such as USERS.DAT is matched against the entries of a directory in which
 * letter case counts. The tests go from the plain functions (folding two names, choosing from a
 * list of entries, copying the case of a model) to the lookups on real files: findDosName for one
 * path and findBoardFiles for the four files of a board. The lookups run on files made in
 * temporary directories, so the file system there must keep USERS.DAT and users.dat apart. An
 * ambiguous name is expected to throw a ProgramEnd, whose fields are then compared one by one.
 */
#include "data/file_names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <ctime>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/board_builder.h"
#include "testing/in_child.h"

namespace veldor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeWholeFile;

TEST(DosNames, OnlyTheLettersAToZAreFolded) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // '[' and '{', and likewise '@' and '`', differ by 0x20 just as 'A' and 'a' do, and sit right
    // beside the letter range. A fold that ignored that bit, or had its range off by one, would
    // pass the letters and fail here.
    const Case cases[] = {
        {"USERS.DAT", "users.dat", true},
        {"USERS.DAT", "UsErS.dAt", true},
        {"USERS.DAT", "USERS.DAT", true},
        {"USERS.DAT", "USERS.DA", false},
        {"USERS.DAT", "USERS_DAT", false},
        // Bytes outside A-Z stay as they are: '[' and '{' are not one letter, and neither are
        // the Latin-1 and UTF-8 forms of accented capitals and their small letters.
        {"A[", "a{", false},
        {"\xc4", "\xe4", false},
        {"\xc3\x84", "\xc3\xa4", false},
        {"@", "`", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        // PrintToString quotes the names and escapes unprintable bytes, so a failure on "\xc4" or
        // on the empty name can still be read.
        EXPECT_EQ(equalFoldingAsciiCase(c.a, c.b), c.equal)
            << ::testing::PrintToString(c.a) << " and " << ::testing::PrintToString(c.b);
    }
}

TEST(DosNames, TheExactEntryFirstElseTheOneFoldedEntry) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        NameMatch match;
        // The entry chosen, in its own spelling; when nothing matches or several do, the name that
        // was asked for.
        std::string name;
    };
    // In "exact beside two folded" the exact entry stands second, so a search that stopped at its
    // first folded match would return users.dat. An exact entry also settles what would otherwise
    // be ambiguous.
    const Case cases[] = {
        {"exact alone", {"MCONF.DAT", "USERS.DAT"}, NameMatch::Exact, "USERS.DAT"},
        {"lower case", {"mconf.dat", "users.dat"}, NameMatch::Folded, "users.dat"},
        {"mixed case", {"Users.Dat"}, NameMatch::Folded, "Users.Dat"},
        {"exact beside two folded",
         {"users.dat", "USERS.DAT", "Users.dat"},
         NameMatch::Exact,
         "USERS.DAT"},
        {"two folded", {"users.dat", "Users.Dat"}, NameMatch::Ambiguous, "USERS.DAT"},
        {"three folded",
         {"users.dat", "Users.Dat", "uSERS.DAT"},
         NameMatch::Ambiguous,
         "USERS.DAT"},
        {"none", {"USERS.SUP", "USERS.DAT.BAK", "USERS"}, NameMatch::None, "USERS.DAT"},
        {"empty directory", {}, NameMatch::None, "USERS.DAT"},
    };
    for (const Case& c : cases) {
        const NameChoice choice = chooseDosName("USERS.DAT", c.entries);
        EXPECT_EQ(choice.match, c.match) << c.what;
        EXPECT_EQ(choice.name, c.name) << c.what;
    }
}

TEST(DosNames, ANewNameTakesTheCaseOfItsModelLetterByLetter) {
    EXPECT_EQ(withCaseOf("USERS.SUP", "USERS.DAT"), "USERS.SUP");
    // Letters are paired by position: S, U and P stand over d, a and t and become small. With
    // Users.Dat as the model only the S stands over a capital, which gives Users.Sup.
    EXPECT_EQ(withCaseOf("USERS.SUP", "users.dat"), "users.sup");
    EXPECT_EQ(withCaseOf("USERS.SUP", "Users.Dat"), "Users.Sup");
    // The case is copied both ways: small letters are raised as well as capitals lowered.
    EXPECT_EQ(withCaseOf("users.sup", "USERS.DAT"), "USERS.SUP");
    EXPECT_EQ(withCaseOf("USERS.SUP", "users"), "users.SUP");  // beyond the model: unchanged
    EXPECT_EQ(withCaseOf("AB", "1b"), "Ab");                   // no letter in the model: unchanged
}

// A directory holding the given empty files.
struct NamedFiles {
    explicit NamedFiles(const std::vector<std::string>& names) {
        for (const auto& name : names) writeWholeFile(dir.path() + "/" + name, std::string());
    }
    // Joined with one slash, exactly as the expected paths are compared: as text, not as files.
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
    TempDir dir;
};

TEST(DosNames, FindsANameInItsDirectoryAsDosWould) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        bool exists;
        std::string found;  // the last part of the path found
    };
    // In the missing case USERS.DAT~ is a longer name, not another case of USERS.DAT, so it does
    // not count as a match.
    const Case cases[] = {
        {"exact", {"USERS.DAT", "users.dat"}, true, "USERS.DAT"},
        {"lower case", {"users.dat"}, true, "users.dat"},
        {"mixed case", {"UsErS.DaT", "users.sup"}, true, "UsErS.DaT"},
        {"missing", {"users.sup", "USERS.DAT~"}, false, "USERS.DAT"},
    };
    for (const Case& c : cases) {
        // Each case has a directory of its own, so the files of one cannot match in the next.
        const NamedFiles files(c.files);
        const FoundName found = findDosName(files.path("USERS.DAT"));
        EXPECT_EQ(found.exists, c.exists) << c.what;
        // A missing file still yields a path, the one asked for, which a caller can go on to open
        // or create.
        EXPECT_EQ(found.path, files.path(c.found)) << c.what;
    }
}

// The time a refusal gives for a file changed at `seconds`: local time, as ls shows it.
std::string changedAt(time_t seconds) {
    tm local{};
    // Starts empty, so a failed conversion returns "". A date with a four-digit year takes 19
    // characters and the terminator, well within 32.
    char text[32] = "";
    if (::localtime_r(&seconds, &local) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    }
    return text;
}

// The refusal names every file that matches, with what tells them apart (its size, its time of
// change, whether it holds anything but zeros), and says what to do.
TEST(DosNames, TwoFoldedMatchesAndNoExactOneArePathFileAccessErrorsNamingTheFiles) {
    struct File {
        std::string name;
        std::string bytes;
        time_t changed;
    };
    struct Case {
        std::vector<File> files;
        std::string reason;
    };
    // The two times lie 86,461 seconds apart, a day, a minute and a second, so a mix-up of the two
    // files shows in the text.
    const time_t t1 = 1'700'000'000, t2 = 1'700'086'461;
    const std::string zeros(3000, '\0');
    // The files are created in another order than they are expected in: the refusal sorts by byte
    // value, capitals first. So USERS.dAT, created last, comes before uSers.dat, and that before
    // users.dat. In the first case the one byte that is not zero is the last of 3,001, so the
    // check for zeros has to read to the end. An empty file counts as all zeros.
    const Case cases[] = {
        {{{"users.dat", zeros + "x", t1}, {"Users.Dat", zeros, t2}},
         "two files match: Users.Dat (3000 bytes, changed " + changedAt(t2) +
             ", all zeros), users.dat (3001 bytes, changed " + changedAt(t1) +
             ", not all zeros)"},
        {{{"uSers.dat", "", t1}, {"users.dat", "", t1}, {"USERS.dAT", "\1", t2}},
         "three files match: USERS.dAT (1 byte, changed " + changedAt(t2) +
             ", not all zeros), uSers.dat (0 bytes, changed " + changedAt(t1) +
             ", all zeros), users.dat (0 bytes, changed " + changedAt(t1) + ", all zeros)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const TempDir dir;
        for (const File& file : c.files) {
            const std::string path = dir.path() + "/" + file.name;
            writeWholeFile(path, file.bytes);
            // Access time and time of change, in whole seconds. They are set after the write,
            // which would otherwise stamp the file with the present time.
            const timespec times[2] = {{file.changed, 0}, {file.changed, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        try {
            // Has to throw: if it returns, the next line records the failure, since no check in
            // the catch block would run.
            findDosName(dir.path() + "/USERS.DAT");
            ADD_FAILURE() << "the name was taken";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.kind, ProgramEnd::Kind::Fatal);
            EXPECT_EQ(end.error, ErrorCode::PathFileAccessError);
            // The error carries the path asked for; the files that matched stand in the reason
            // alone.
            EXPECT_EQ(end.file, dir.path() + "/USERS.DAT");
            EXPECT_EQ(end.reason, c.reason);
            EXPECT_EQ(end.advice,
                      "the board and veldor may each open another of them: stop the board, keep "
                      "the one it writes, move the other out of the directory, and start the "
                      "board again");
        }
    }
}

// The count of the files that match is a word up to nine and figures from ten on.
TEST(DosNames, TheRefusalCountsTheFilesInWordsUpToNineAndInFiguresAfter) {
    for (const auto& [count, words] : {std::pair<int, std::string>{9, "nine"}, {10, "10"}}) {
        SCOPED_TRACE(words);
        const TempDir dir;
        // Each variant below 32 gives another spelling, so `count` variants make `count` files.
        // The extension stays small, so none of them is the exact USERS.DAT, which would end the
        // ambiguity.
        for (int variant = 0; variant < count; ++variant) {
            std::string name = "users.dat";  // the first five letters in the cases of the bits
            for (int bit = 0; bit < 5; ++bit) {
                // Bit 0 is the first letter: variant 5, binary 101, makes UsErs.dat.
                if ((variant >> bit) & 1) name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
            }
            writeWholeFile(dir.path() + "/" + name, std::string());
        }
        try {
            findDosName(dir.path() + "/USERS.DAT");
            ADD_FAILURE() << "the name was taken";
        } catch (const ProgramEnd& end) {
            // The first colon ends the count; the colons inside the times come later.
            EXPECT_EQ(end.reason.substr(0, end.reason.find(':')), words + " files match");
            // Each file listed brings one opening parenthesis and the names hold none, so this
            // shows that the list is not cut short at ten.
            EXPECT_EQ(std::count(end.reason.begin(), end.reason.end(), '('), count);
        }
    }
}

// A directory that may be listed but not searched: the name cannot be looked at, and no other
// case of it is offered in its place; the open that follows says why. Run as root, the look is
// made by a child as the ordinary user, whom the permissions hold.
TEST(DosNames, ANameInADirectoryThatCannotBeSearchedIsLeftAsGiven) {
    const TempDir dir;
    // The child may run as another user, who must be able to pass through this directory;
    // otherwise the denial would come from here and not from the board.
    fs::permissions(dir.path(), fs::perms(0755));
    const std::string board = dir.path() + "/board";
    fs::create_directory(board);
    writeWholeFile(board + "/users.dat", std::string());
    // Read without search permission: the entry users.dat can be listed, but looking at any name
    // inside fails. The file has to be created before this, as an ordinary user could not add it
    // afterwards.
    fs::permissions(board, fs::perms(0444));
    // The child hands back a single int, so the comparison is made there and its outcome returned
    // as a code.
    constexpr int kLeftAsGiven = 1, kAnotherName = 2;
    const int result = testing::inChild(testing::Rights::Drop, [&] {
        const FoundName found = findDosName(board + "/USERS.DAT");
        return !found.exists && found.path == board + "/USERS.DAT" ? kLeftAsGiven : kAnotherName;
    });
    // Comes before the skip and the check, so that on either way out the board can be entered and
    // emptied again.
    fs::permissions(board, fs::perms(0755));
    if (result == testing::kCannotDropRights) {
        GTEST_SKIP() << "cannot run a child as uid 65534 here, so permissions cannot deny";
    }
    EXPECT_EQ(result, kLeftAsGiven);
}

TEST(DosNames, TheDirectoriesBeforeTheNameAreTakenExactly) {
    const TempDir dir;
    fs::create_directory(dir.path() + "/board");
    writeWholeFile(dir.path() + "/board/users.dat", std::string());
    // The directory is not searched by case: BOARD is not board.
    const FoundName found = findDosName(dir.path() + "/BOARD/USERS.DAT");
    EXPECT_FALSE(found.exists);
    EXPECT_EQ(found.path, dir.path() + "/BOARD/USERS.DAT");
    // The same file is found once the directory is spelt as it is, so the miss above was due to
    // BOARD alone.
    EXPECT_EQ(findDosName(dir.path() + "/board/USERS.DAT").path, dir.path() + "/board/users.dat");
}

TEST(DosNames, ABareNameIsFoundInTheCurrentDirectory) {
    const NamedFiles files({"veldor.cfg"});
    // Declared after `files`, so it is destroyed before the directory it points to.
    const testing::ScopedWorkingDirectory cwd(files.dir.path());
    const FoundName found = findDosName("VELDOR.CFG");
    EXPECT_TRUE(found.exists);
    // The result stays a bare name: no "./" or directory is put in front of it.
    EXPECT_EQ(found.path, "veldor.cfg");
}

TEST(BoardNames, EachFileIsFoundAndANewSettingsFileTakesTheCaseOfTheUsersFile) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        BoardFiles names;  // last parts
    };
    // An existing settings file is taken in its own spelling, as USERS.sup beside users.dat shows.
    // A missing one is named after the users file as found: Users.Dat gives Users.Sup, whatever
    // the case of the other two. With no files at all, the model is the name asked for, so the
    // settings name is in capitals too.
    const Case cases[] = {
        {"upper case",
         {"FAREA.DAT", "USERS.DAT", "MCONF.DAT", "USERS.SUP"},
         {"FAREA.DAT", "USERS.DAT", "MCONF.DAT", "USERS.SUP"}},
        {"lower case",
         {"farea.dat", "users.dat", "mconf.dat", "users.sup"},
         {"farea.dat", "users.dat", "mconf.dat", "users.sup"}},
        {"lower case, no settings file yet",
         {"farea.dat", "users.dat", "mconf.dat"},
         {"farea.dat", "users.dat", "mconf.dat", "users.sup"}},
        {"mixed case, no settings file yet",
         {"FArea.dat", "Users.Dat", "mconf.DAT"},
         {"FArea.dat", "Users.Dat", "mconf.DAT", "Users.Sup"}},
        {"settings file of its own case",
         {"farea.dat", "users.dat", "mconf.dat", "USERS.sup"},
         {"farea.dat", "users.dat", "mconf.dat", "USERS.sup"}},
        {"nothing there", {}, {"FAREA.DAT", "USERS.DAT", "MCONF.DAT", "USERS.SUP"}},
    };
    for (const Case& c : cases) {
        const NamedFiles files(c.files);
        // The directory is passed with its closing slash, and the paths expected below hold that
        // one slash.
        const BoardFiles found = findBoardFiles(files.dir.path() + "/");
        EXPECT_EQ(found.fileAreas, files.path(c.names.fileAreas)) << c.what;
        EXPECT_EQ(found.users, files.path(c.names.users)) << c.what;
        EXPECT_EQ(found.conferences, files.path(c.names.conferences)) << c.what;
        EXPECT_EQ(found.settings, files.path(c.names.settings)) << c.what;
    }
}

}  // namespace
}  // namespace veldor
