// The settings report's text read back: the header by names, every line's numbers, names and
// pairs checked against a board of counts and names, the faults and where they are, and the
// changes in the board's order whatever the order of the lines.

#include "bulk/settings_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk/settings_apply.h"
#include "system/program_end.h"
#include "testing/board_builder.h"

namespace veldor {
namespace {

constexpr std::uint64_t kPlenty = std::uint64_t{1} << 30;

// Five users "User 1" to "User 5", four conferences "Conf 0" to "Conf 3" (as the screen numbers
// them).
BoardForText fiveByFour() {
    auto userNames = std::make_shared<std::vector<std::string>>();
    for (int u = 1; u <= 5; ++u) userNames->push_back("User " + std::to_string(u));
    auto conferenceNames = std::make_shared<std::vector<std::string>>();
    for (int c = 0; c < 4; ++c) conferenceNames->push_back("Conf " + std::to_string(c));
    return {5, 4,
            [userNames](std::int64_t user) -> std::string_view { return (*userNames)[user - 1]; },
            [conferenceNames](std::int64_t index) -> std::string_view {
                return (*conferenceNames)[index - 1];
            }};
}

SettingsText textOf(const std::vector<std::string>& lines) {
    SettingsText text(fiveByFour(), kPlenty);
    for (const std::string& line : lines) text.addLine(line);
    text.finish();
    return text;
}

std::vector<std::string> faultsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> faults;
    const SettingsText text = textOf(lines);
    for (const TextFault& fault : text.faults()) {
        faults.push_back(std::to_string(fault.line) + ": " + fault.message);
    }
    return faults;
}

const std::string kHeader = "user\tuserName\tconference\tconferenceName\tqueued\tlastRead";

TEST(SettingsText, RefusesEachFaultNamingItsLineColumnAndValue) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"an empty file", {}, {"0: the file is empty: it has no header line"}},
        {"a header alone", {kHeader}, {"0: the file has no line after its header"}},
        {"no user column", {"conference\tqueued", "1\t1"}, {"1: there is no column 'user'"}},
        {"no conference column", {"user\tqueued", "1\t1"}, {"1: there is no column 'conference'"}},
        {"no column that sets",
         {"user\tconference\tnetwork", "1\t1\tX"},
         {"1: there is no column to set: 'queued', 'access', 'lastRead' or 'auxWord'"}},
        {"an unknown column and one twice",
         {"user\tconference\tqueued\tQueued\tqueued", "1\t1\t1\t1\t1"},
         {"1: column 'Queued' is not one of the report's", "1: column 'queued' is given twice"}},
        {"each field out of its range, at both ends",
         {"user\tconference\tqueued\taccess\tlastRead\tauxWord",
          "1\t0\t32767\t-32768\t2147483647\t-32768", "1\t1\t32768\t0\t0\t0",
          "1\t2\t0\t-32769\t0\t0", "1\t3\t0\t0\t2147483648\t0", "2\t0\t0\t0\t-2147483649\t0",
          "2\t1\t0\t0\t0\t32768", "2\t2\t0\t0\t0\t99999999999999999999"},
         {"3: column 'queued': '32768' is out of range",
          "4: column 'access': '-32769' is out of range",
          "5: column 'lastRead': '2147483648' is out of range",
          "6: column 'lastRead': '-2147483649' is out of range",
          "7: column 'auxWord': '32768' is out of range",
          "8: column 'auxWord': '99999999999999999999' is out of range"}},
        {"users and conferences off the board",
         {"user\tconference\tqueued", "0\t0\t1", "6\t0\t1", "5\t-1\t1", "5\t4\t1", "5\t3\t1"},
         {"2: column 'user': '0' is out of range: the board has users 1 to 5",
          "3: column 'user': '6' is out of range: the board has users 1 to 5",
          "4: column 'conference': '-1' is out of range: the board has conferences 0 to 3",
          "5: column 'conference': '4' is out of range: the board has conferences 0 to 3"}},
        {"numbers not in the report's form",
         {"user\tconference\tqueued", "1\t0\t", "1\t1\t+1", "1\t2\t 1", "1\t3\t1.0", "2\t0\t0x1",
          "2\t1\t1\r", std::string("2\t2\t1\0", 6), "2\t3\t\u202E1\u2066"},
         {"2: column 'queued': '' is not a number", "3: column 'queued': '+1' is not a number",
          "4: column 'queued': ' 1' is not a number", "5: column 'queued': '1.0' is not a number",
          "6: column 'queued': '0x1' is not a number",
          "7: column 'queued': '1\u266A' is not a number",
          // A NUL is not shown as the blank its glyph is; a bidirectional control is no
          // character, as it would turn the rest of the line around.
          "8: column 'queued': '1\\0' is not a number",
          "9: column 'queued': '\uFFFD1\uFFFD' is not a number"}},
        // One spelling for each number, as the report writes it.
        {"leading zeros and a minus zero",
         {"user\tconference\tqueued", "01\t0\t1", "1\t1\t007", "1\t2\t-0", "1\t3\t-00", "2\t0\t00",
          "2\t1\t-01", "2\t2\t0", "2\t3\t-1"},
         {"2: column 'user': '01' has a leading zero",
          "3: column 'queued': '007' has a leading zero",
          "4: column 'queued': '-0' is zero with a minus sign",
          "5: column 'queued': '-00' has a leading zero",
          "6: column 'queued': '00' has a leading zero",
          "7: column 'queued': '-01' has a leading zero"}},
        {"comma-separated text",
         {"user,conference,queued", "1,0,1"},
         {"1: column 'user,conference,queued' is not one of the report's: the report is "
          "tab-separated, its columns are split by tabs, not commas",
          "1: there is no column 'user'", "1: there is no column 'conference'",
          "1: there is no column to set: 'queued', 'access', 'lastRead' or 'auxWord'"}},
        {"semicolon-separated text",
         {"user;conference;queued", "1;0;1"},
         {"1: column 'user;conference;queued' is not one of the report's: the report is "
          "tab-separated, its columns are split by tabs, not semicolons",
          "1: there is no column 'user'", "1: there is no column 'conference'",
          "1: there is no column to set: 'queued', 'access', 'lastRead' or 'auxWord'"}},
        {"names of another board",
         {kHeader, "1\tUser 1\t0\tConf 0\t1\t5", "2\tUser 3\t0\tConf 0\t1\t5",
          "3\tUser 3\t1\tConf 0\t1\t5", "4\tuser 4\t2\tConf 2\t1\t5"},
         {"3: column 'userName': 'User 3' is not the name of user 2, 'User 2'",
          "4: column 'conferenceName': 'Conf 0' is not the name of conference 1, 'Conf 1'",
          "5: column 'userName': 'user 4' is not the name of user 4, 'User 4'"}},
        {"a pair twice, the lines out of order",
         {"user\tconference\tqueued", "3\t1\t1", "1\t2\t1", "3\t1\t0", "1\t2\t1"},
         {"4: user 3, conference 1 is given twice, first on line 2",
          "5: user 1, conference 2 is given twice, first on line 3"}},
        {"a pair twice among other faults",
         {"user\tconference\tqueued", "2\t1\t1", "1\t1\t70000", "2\t1\t0"},
         {"3: column 'queued': '70000' is out of range",
          "4: user 2, conference 1 is given twice, first on line 2"}},
        {"lines of another length, and an empty one",
         {"user\tconference\tqueued", "1\t1", "1\t2\t1\t", "", "1\t3\t1"},
         {"2: 2 fields where the header has 3", "3: 4 fields where the header has 3",
          "4: the line is empty"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(faultsOf(c.lines), c.faults);
    }
}

TEST(SettingsText, ShowsTheFirstTenFaultsAndKnowsThereAreMore) {
    std::vector<std::string> lines = {"user\tconference\tqueued"};
    for (int i = 0; i < 30; ++i) lines.push_back("1\t" + std::to_string(i % 4) + "\tno");
    SettingsText text(fiveByFour(), kPlenty);
    std::size_t fed = 0;
    for (const std::string& line : lines) {
        if (text.readEnough()) break;
        text.addLine(line);
        ++fed;
    }
    text.finish();
    EXPECT_EQ(fed, 1 + kFaultLimit + 1) << "reading stops at the fault after the tenth";
    ASSERT_EQ(text.faults().size(), kFaultLimit + 1);
    EXPECT_EQ(text.faults().front().line, 2u);
    EXPECT_EQ(text.faults().back().line, 12u);
}

// The faults shown are the first ten in line order, whichever pairs the repeats name and
// whether the reading ran to the end or stopped at the eleventh fault.
TEST(SettingsText, TheFaultsShownAreTheFirstInLineOrder) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;  // after the header
        std::vector<std::uint64_t> faultLines;
        const char* first;  // the first fault and the last in full
        const char* last;
    };
    const auto repeated = [](std::vector<std::string> lines, const std::string& line, int times) {
        lines.insert(lines.end(), times, line);
        return lines;
    };
    const std::vector<Case> cases = {
        {"a higher user's repeat before a lower user's twelve",
         repeated({"3\t0\t1", "3\t0\t1"}, "1\t0\t1", 12),
         {3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
         "3: user 3, conference 0 is given twice, first on line 2",
         "14: user 1, conference 0 is given twice, first on line 4"},
        {"a repeat before the eleven faults that stop the reading",
         repeated({"2\t1\t1", "2\t1\t1"}, "1\t1\tno", 11),
         {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         "3: user 2, conference 1 is given twice, first on line 2",
         "13: column 'queued': 'no' is not a number"},
        {"repeats before faults of their own lines",
         repeated(repeated({}, "4\t3\t0", 6), "1\t1\tno", 6),
         {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         "3: user 4, conference 3 is given twice, first on line 2",
         "13: column 'queued': 'no' is not a number"},
        {"a pair three times: both repeats name its first line",
         {"5\t2\t1", "1\t0\t1", "5\t2\t0", "5\t2\t1"},
         {4, 5},
         "4: user 5, conference 2 is given twice, first on line 2",
         "5: user 5, conference 2 is given twice, first on line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SettingsText text(fiveByFour(), kPlenty);
        text.addLine("user\tconference\tqueued");
        for (const std::string& line : c.lines) {
            if (text.readEnough()) break;
            text.addLine(line);
        }
        text.finish();
        std::vector<std::uint64_t> lines;
        for (const TextFault& fault : text.faults()) lines.push_back(fault.line);
        EXPECT_EQ(lines, c.faultLines);
        ASSERT_FALSE(text.faults().empty());
        const auto shown = [](const TextFault& fault) {
            return std::to_string(fault.line) + ": " + fault.message;
        };
        EXPECT_EQ(shown(text.faults().front()), c.first);
        EXPECT_EQ(shown(text.faults().back()), c.last);
    }
}

TEST(SettingsText, KeepsTheGivenFieldsOfEachPairInTheBoardsOrder) {
    // Columns in another order than the report's, after a spreadsheet's byte order mark; the
    // lines in no order.
    SettingsText text(fiveByFour(), kPlenty);
    for (const std::string line :
         {"\xEF\xBB\xBFlastRead\tconference\tnetwork\tuser\tauxWord", "-5\t3\tAny\t2\t-1",
          "7\t0\t\t5\t0", "2147483647\t1\tLocal\t2\t32767"}) {
        text.addLine(line);
    }
    text.finish();
    ASSERT_TRUE(text.faults().empty());
    const auto changes = text.changes();
    ASSERT_EQ(changes.size(), 3u);
    EntryFields sets;
    sets.add(EntryField::LastRead);
    sets.add(EntryField::AuxWord);
    // (user - 1) * 4 + conference
    EXPECT_EQ(changes[0].entry, 5u);
    EXPECT_EQ(changes[0].lastRead, 2147483647);
    EXPECT_EQ(changes[0].auxWord, 32767);
    EXPECT_EQ(changes[0].line, 4u);
    EXPECT_EQ(changes[1].entry, 7u);
    EXPECT_EQ(changes[1].lastRead, -5);
    EXPECT_EQ(changes[1].auxWord, -1);
    EXPECT_EQ(changes[2].entry, 16u);
    for (const SettingChange& change : changes) {
        EXPECT_EQ(change.fields, sets);
        EXPECT_EQ(change.queued, 0);
        EXPECT_EQ(change.access, 0);
    }

    SettingsText tooLong(fiveByFour(), kPlenty);
    tooLong.addLine("user\tconference\tqueued");
    tooLong.addLongLine();
    tooLong.finish();
    ASSERT_EQ(tooLong.faults().size(), 1u);
    EXPECT_EQ(tooLong.faults()[0].line, 2u);
    EXPECT_EQ(tooLong.faults()[0].message, "the line is longer than 65536 bytes");
}

// The text of a file read through readSettingsText.
SettingsText readFile(const std::string& text) {
    const testing::TempDir directory;
    const std::string path = directory.path() + "/in.tsv";
    testing::writeWholeFile(path, text);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(descriptor, 0);
    SettingsText settings(fiveByFour(), kPlenty);
    readSettingsText(descriptor, path, settings);
    ::close(descriptor);
    return settings;
}

TEST(SettingsText, ReadsLinesCutByTheReadsLfAndCrLfAndALastOneWithoutItsEnd) {
    // Lines long enough, with padding in an information column, that one of them straddles two
    // reads of 64 KiB; a CR LF every other line; the last line without a line end.
    std::string text = "user\tconference\tnetwork\tqueued\r\n";
    const std::string padding(3999, 'n');
    for (int i = 0; i < 20; ++i) {
        text += std::to_string(i / 4 + 1) + "\t" + std::to_string(i % 4) + "\t" + padding + "\t" +
                std::to_string(i == 19 ? -7 : i);
        if (i < 19) text += i % 2 ? "\r\n" : "\n";
    }
    ASSERT_GT(text.size(), 64u * 1024);
    const SettingsText settings = readFile(text);
    ASSERT_TRUE(settings.faults().empty()) << settings.faults()[0].message;
    const auto changes = settings.changes();
    ASSERT_EQ(changes.size(), 20u);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].entry, i);
        EXPECT_EQ(changes[i].queued, i == 19 ? -7 : static_cast<int>(i)) << i;
    }

    // A line too long is told at its line, and nothing after it is read: the fault of line 3
    // is never seen.
    const SettingsText tooLong = readFile("user\tconference\tnetwork\tqueued\n1\t0\t" +
                                          std::string(200'000, 'x') + "\t1\n1\t1\tx\tno\n");
    ASSERT_EQ(tooLong.faults().size(), 1u);
    EXPECT_EQ(tooLong.faults()[0].line, 2u);
    EXPECT_EQ(tooLong.faults()[0].message, "the line is longer than 65536 bytes");
    // A line of exactly the longest length, with its CR, is still a line.
    const SettingsText longest = readFile("user\tconference\tnetwork\tqueued\r\n1\t0\t" +
                                          std::string(kLongestLine - 6, 'x') + "\t1\r\n");
    EXPECT_TRUE(longest.faults().empty()) << longest.faults()[0].message;
}

TEST(SettingsText, MoreChangesThanTheMemoryAllowsAreOutOfMemory) {
    // 4 KiB holds 170 changes of 24 bytes: the 171st is one too many (a pair given twice is
    // found only at the end, so the same line serves). The board has pairs for more lines.
    BoardForText board = fiveByFour();
    board.userCount = 50;
    SettingsText text(std::move(board), 4096);
    text.addLine("user\tconference\tqueued");
    for (int i = 0; i < 170; ++i) text.addLine("1\t0\t1");
    try {
        text.addLine("5\t3\t1");
        FAIL() << "171 changes fitted in 4 KiB";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.error, ErrorCode::OutOfMemory);
    }
}

// A board of U users and C conferences has U x C pairs: a text with more lines after its header
// is no report of it, and is read no further than the first line too many, whatever follows
// (a text that never ends, as `yes` writes, included).
TEST(SettingsText, MoreLinesThanTheBoardHasPairsEndTheReadingAtTheFirstOneTooMany) {
    const std::string tooMany =
        "the text has more lines than the board has pairs of a user and a conference "
        "(5 x 4 = 20): it is no report of this board";
    struct Case {
        const char* name;
        int lines;      // after the header: the board's 20 pairs in turn, then again
        bool longLast;  // the last line is one too long to keep
        bool fault;     // the fault at line 22, and no other
    } cases[] = {
        {"as many lines as pairs", 20, false, false},
        {"one line more", 21, false, true},
        {"many more", 5000, false, true},
        {"a long line more", 21, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsText text(fiveByFour(), kPlenty);
        text.addLine("user\tconference\tqueued");
        int read = 0;
        for (; read < c.lines && !text.readEnough(); ++read) {
            if (c.longLast && read == c.lines - 1) {
                text.addLongLine();
            } else {
                text.addLine(std::to_string(read / 4 % 5 + 1) + "\t" + std::to_string(read % 4) +
                             "\t1");
            }
        }
        EXPECT_EQ(read, c.fault ? 21 : c.lines) << "read past the first line too many";
        text.finish();
        std::vector<std::string> faults;
        for (const TextFault& fault : text.faults()) {
            faults.push_back(std::to_string(fault.line) + ": " + fault.message);
        }
        EXPECT_EQ(faults, c.fault ? std::vector<std::string>{"22: " + tooMany}
                                  : std::vector<std::string>{});
        if (!c.fault) {
            EXPECT_EQ(text.changes().size(), 20u);
        }
    }
}

}  // namespace
}  // namespace veldor
