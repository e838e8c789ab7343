#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veldor {
namespace {

std::variant<CommandLine, UsageError> parse(const std::vector<std::string_view>& arguments) {
    return parseCommandLine(arguments);
}

std::string shown(const std::vector<std::string_view>& arguments) {
    std::string text;
    for (auto argument : arguments) text.append(" ").append(argument);
    return text;
}

// Parses the arguments of each case, which must be accepted, and checks the command line they
// give against the case.
template <typename Cases, typename Check>
void forEachAccepted(const Cases& cases, Check check) {
    for (const auto& c : cases) {
        SCOPED_TRACE("arguments:" + shown(c.arguments));
        const auto parsed = parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed))
            << std::get<UsageError>(parsed).message;
        check(c, std::get<CommandLine>(parsed));
    }
}

// The arguments are taken in order, and the first of --help, --version and a refused argument
// decides: what follows it is not looked at, and a combination of options is looked at only
// when neither is given.
TEST(CommandLine, AcceptsHelpAndVersionInEveryFormTheFirstOfThemDeciding) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool help;
        bool version;
    };
    const Case cases[] = {
        {{}, false, false},
        {{"--"}, false, false},
        {{"--help"}, true, false},
        {{"-h"}, true, false},
        {{"--version"}, false, true},
        {{"-V"}, false, true},
        {{"--he"}, true, false},  // an abbreviation that only one option has
        {{"--vers"}, false, true},
        {{"-hV"}, true, false},
        {{"--version", "--help"}, false, true},
        {{"-h", "--"}, true, false},
        {{"-hx"}, true, false},
        {{"-help"}, true, false},
        {{"--help", "extra", "--bogus"}, true, false},
        {{"--network", "NetA", "--help"}, true, false},
        {{"--on", "--off", "-V"}, false, true},
        {{"--report", "--version", "--report"}, false, true},
    };
    forEachAccepted(cases, [](const Case& c, const CommandLine& line) {
        EXPECT_EQ(line.showHelp, c.help);
        EXPECT_EQ(line.showVersion, c.version);
    });
}

TEST(CommandLine, ReadsTheModesAndTheirOptions) {
    struct Case {
        std::vector<std::string_view> arguments;
        RunMode mode;
        std::string network;
        bool turnOn;
        double offset;
        bool grant;
        bool dryRun;
        std::optional<UserRange> users;
        std::optional<std::string> configFile;
    };
    const Case cases[] = {
        {{}, RunMode::Interactive, "", false, 0, false, false, {}, {}},
        {{"--config", "/srv/bbs/MAIN.CFG"},
         RunMode::Interactive,
         "",
         false,
         0,
         false,
         false,
         {},
         "/srv/bbs/MAIN.CFG"},
        {{"--network", "NetA", "--on"}, RunMode::Network, "NetA", true, 0, false, false, {}, {}},
        {{"--network=Local", "--off", "--users", "10-20", "--dry-run"},
         RunMode::Network,
         "Local",
         false,
         0,
         false,
         true,
         UserRange{10, 20},
         {}},
        {{"--on", "--grant", "--offset", "-5", "--network", "", "--users=1-"},
         RunMode::Network,
         "",
         true,
         -5,
         true,
         false,
         UserRange{1, std::nullopt},
         {}},
        {{"--network", "NetA", "--on", "--offset=2.5"},
         RunMode::Network,
         "NetA",
         true,
         2.5,
         false,
         false,
         {},
         {}},
        {{"--network", "NetA", "--on", "--offset", "1e3"},
         RunMode::Network,
         "NetA",
         true,
         1000,
         false,
         false,
         {},
         {}},
        // A name in UTF-8 is taken as the code page 437 bytes the report shows that way.
        {{"--network", "\u00C4mber\u263A", "--on"},
         RunMode::Network,
         "\x8Ember\x01",
         true,
         0,
         false,
         false,
         {},
         {}},
        // What is not such text is taken as the bytes given.
        {{"--network", "\x8E\tX", "--on"},
         RunMode::Network,
         "\x8E\tX",
         true,
         0,
         false,
         false,
         {},
         {}},
        {{"--report"}, RunMode::Report, "", false, 0, false, false, {}, {}},
        {{"--report", "--users", "5", "--config=board.cfg"},
         RunMode::Report,
         "",
         false,
         0,
         false,
         false,
         UserRange{5, 5},
         "board.cfg"},
        {{"--networks", "--config", "b.cfg"},
         RunMode::Networks,
         "",
         false,
         0,
         false,
         false,
         {},
         "b.cfg"},
        // Unambiguous abbreviations (--network is always whole: --networks begins with it); a
        // number too small for a double is 0, as the screen reads it; a negative number, and a
        // name that begins with a dash after "=", are values.
        {{"--network=NetA", "--rep", "--us=5"},
         RunMode::Report,
         "NetA",
         false,
         0,
         false,
         false,
         UserRange{5, 5},
         {}},
        {{"--network", "NetA", "--on", "--offset", "1e-400"},
         RunMode::Network,
         "NetA",
         true,
         0,
         false,
         false,
         {},
         {}},
        {{"--network=-x", "--on", "--offs", "-5", "--dry"},
         RunMode::Network,
         "-x",
         true,
         -5,
         false,
         true,
         {},
         {}},
    };
    forEachAccepted(cases, [](const Case& c, const CommandLine& line) {
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.network, c.network);
        EXPECT_EQ(line.turnOn, c.turnOn);
        EXPECT_EQ(line.offset, c.offset);
        EXPECT_EQ(line.grant, c.grant);
        EXPECT_EQ(line.dryRun, c.dryRun);
        EXPECT_EQ(line.users, c.users);
        EXPECT_EQ(line.configFile, c.configFile);
    });
}

TEST(CommandLine, ReadsTheJournalsModesAndOptions) {
    struct Case {
        std::vector<std::string_view> arguments;
        RunMode mode;
        std::optional<std::uint64_t> historyChange;
        std::uint64_t undoChange;
        std::optional<std::string> journalFile;
        bool noJournal;
        std::optional<std::uint64_t> journalSize;
        std::string asGiven;
    };
    const Case cases[] = {
        {{"--history"}, RunMode::History, {}, 0, {}, false, {}, "--history"},
        // The change's id as the next argument, or glued on.
        {{"--history", "12", "--users", "3"}, RunMode::History, 12, 0, {}, false, {},
         "--history 12 --users 3"},
        {{"--history=7"}, RunMode::History, 7, 0, {}, false, {}, "--history=7"},
        {{"--undo", "3", "--dry-run", "--journal", "/var/j"}, RunMode::Undo, {}, 3, "/var/j",
         false, {}, "--undo 3 --dry-run --journal /var/j"},
        {{"--network", "Amber Net", "--on", "--no-journal"}, RunMode::Network, {}, 0, {}, true, {},
         "--network 'Amber Net' --on --no-journal"},
        {{"--apply", "a.tsv", "--journal-size", "2M"}, RunMode::Apply, {}, 0, {}, false, 2u << 20,
         "--apply a.tsv --journal-size 2M"},
        {{"--journal-size=65536"}, RunMode::Interactive, {}, 0, {}, false, 65536,
         "--journal-size=65536"},
    };
    forEachAccepted(cases, [](const Case& c, const CommandLine& line) {
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.historyChange, c.historyChange);
        EXPECT_EQ(line.undoChange, c.undoChange);
        EXPECT_EQ(line.journalFile, c.journalFile);
        EXPECT_EQ(line.noJournal, c.noJournal);
        EXPECT_EQ(line.journalSize, c.journalSize);
        EXPECT_EQ(line.asGiven, c.asGiven);
    });
}

TEST(CommandLine, ReadsTheApplyModeTheReportOfOneNetworkAndSkipLocked) {
    struct Case {
        std::vector<std::string_view> arguments;
        RunMode mode;
        std::string applyFile;
        bool networkGiven;
        std::string network;
        bool dryRun;
        bool skipLocked;
    };
    const Case cases[] = {
        {{"--apply", "before.tsv"}, RunMode::Apply, "before.tsv", false, "", false, false},
        {{"--apply", "-", "--dry-run", "--users", "3"},
         RunMode::Apply,
         "-",
         false,
         "",
         true,
         false},
        {{"--skip-locked", "--apply=x"}, RunMode::Apply, "x", false, "", false, true},
        {{"--network", "NetA", "--off", "--skip-locked"},
         RunMode::Network,
         "",
         true,
         "NetA",
         false,
         true},
        // With --report, --network names the conferences listed, in either order.
        {{"--report", "--network", "NetA"}, RunMode::Report, "", true, "NetA", false, false},
        {{"--network", "", "--report"}, RunMode::Report, "", true, "", false, false},
    };
    forEachAccepted(cases, [](const Case& c, const CommandLine& line) {
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.applyFile, c.applyFile);
        EXPECT_EQ(line.networkGiven, c.networkGiven);
        EXPECT_EQ(line.network, c.network);
        EXPECT_EQ(line.dryRun, c.dryRun);
        EXPECT_EQ(line.skipLocked, c.skipLocked);
    });
}

TEST(CommandLine, RefusesEveryOtherArgumentCombinationOrValueNamingIt) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string message;
    };
    const std::string see = " (see 'veldor --help')";
    const Case cases[] = {
        // Arguments that are not understood.
        {{"--bogus"}, "veldor: unknown option '--bogus'" + see},
        {{"--bogus=1"}, "veldor: unknown option '--bogus'" + see},
        {{"-x"}, "veldor: unknown option '-x'" + see},
        {{"-xh"}, "veldor: unknown option '-x'" + see},
        {{"--HELP"}, "veldor: unknown option '--HELP'" + see},
        {{"--help=yes"}, "veldor: option '--help' takes no value" + see},
        {{"--rep=yes"}, "veldor: option '--report' takes no value" + see},
        {{"--o"}, "veldor: option '--o' is ambiguous: --on, --off, --offset" + see},
        {{"--net", "NetA"}, "veldor: option '--net' is ambiguous: --network, --networks" + see},
        {{"VELDOR.CFG"}, "veldor: unexpected argument 'VELDOR.CFG'" + see},
        {{"-"}, "veldor: unexpected argument '-'" + see},
        {{""}, "veldor: unexpected argument ''" + see},
        {{"--", "--help"}, "veldor: unexpected argument '--help'" + see},
        // The first argument that is not understood is the one named, even before --help.
        {{"extra", "--help"}, "veldor: unexpected argument 'extra'" + see},
        {{"--bogus", "--version"}, "veldor: unknown option '--bogus'" + see},
        {{"--report", "--report", "--help"}, "veldor: option '--report' given twice" + see},
        // Options that do not go together, and values that are not right.
        {{"--network", "NetA"}, "veldor: option '--network' needs '--on' or '--off'" + see},
        {{"--network", "NetA", "--on", "--off"},
         "veldor: option '--on' conflicts with '--off'" + see},
        {{"--network", "NetA", "--off", "--grant"},
         "veldor: option '--grant' conflicts with '--off'" + see},
        {{"--network", "NetA", "--off", "--offset", "3"},
         "veldor: option '--offset' conflicts with '--off'" + see},
        {{"--on"}, "veldor: option '--on' needs '--network'" + see},
        {{"--report", "--dry-run"}, "veldor: option '--dry-run' conflicts with '--report'" + see},
        {{"--dry-run"},
         "veldor: option '--dry-run' needs '--network', '--apply' or '--undo'" + see},
        {{"--skip-locked"}, "veldor: option '--skip-locked' needs '--network' or '--apply'" + see},
        {{"--report", "--network", "NetA", "--on"},
         "veldor: option '--on' conflicts with '--report'" + see},
        {{"--report", "--skip-locked"},
         "veldor: option '--skip-locked' conflicts with '--report'" + see},
        {{"--apply", "a.tsv", "--report"},
         "veldor: option '--apply' conflicts with '--report'" + see},
        {{"--apply", "a.tsv", "--network", "NetA", "--on"},
         "veldor: option '--apply' conflicts with '--network'" + see},
        {{"--apply", "a.tsv", "--grant"}, "veldor: option '--grant' needs '--network'" + see},
        {{"--apply"}, "veldor: option '--apply' needs a FILE" + see},
        {{"--apply="}, "veldor: invalid file name ''" + see},
        {{"--users", "1-"},
         "veldor: option '--users' needs '--network', '--report', '--apply', '--history' or "
         "'--undo'" +
             see},
        {{"--networks", "--users", "1-"},
         "veldor: option '--users' needs '--network', '--report', '--apply', '--history' or "
         "'--undo'" +
             see},
        {{"--apply", "a.tsv", "--networks"},
         "veldor: option '--apply' conflicts with '--networks'" + see},
        {{"--report", "--networks"}, "veldor: option '--networks' conflicts with '--report'" + see},
        {{"--networks", "--network", "NetA", "--on"},
         "veldor: option '--networks' conflicts with '--network'" + see},
        {{"--networks", "--on"}, "veldor: option '--on' needs '--network'" + see},
        {{"--report", "--report"}, "veldor: option '--report' given twice" + see},
        {{"--network", "A", "--network", "B", "--on"},
         "veldor: option '--network' given twice" + see},
        {{"--report", "--users", "1", "--users", "2"},
         "veldor: option '--users' given twice" + see},
        {{"--network"}, "veldor: option '--network' needs a NAME" + see},
        {{"--config"}, "veldor: option '--config' needs a FILE" + see},
        // A value that looks like an option is an option, and the value is missing.
        {{"--network", "--on"}, "veldor: option '--network' needs a NAME" + see},
        {{"--report", "--users", "--network", "A"}, "veldor: option '--users' needs a RANGE" + see},
        {{"--config", "-h"}, "veldor: option '--config' needs a FILE" + see},
        {{"--network", "A", "--on", "--offset", "--grant"},
         "veldor: option '--offset' needs an N" + see},
        {{"--config="}, "veldor: invalid configuration file name ''" + see},
        {{"--report=yes"}, "veldor: option '--report' takes no value" + see},
        {{"--network", "NetA", "--on", "--offset", "ten"}, "veldor: invalid offset 'ten'" + see},
        {{"--network", "NetA", "--on", "--offset", ""}, "veldor: invalid offset ''" + see},
        {{"--network", "NetA", "--on", "--offset", "5 "}, "veldor: invalid offset '5 '" + see},
        {{"--network", "NetA", "--on", "--offset", "inf"}, "veldor: invalid offset 'inf'" + see},
        {{"--network", "NetA", "--on", "--offset", "1e999"},
         "veldor: invalid offset '1e999'" + see},
        // The journal's modes and options.
        {{"--history", "0"}, "veldor: unexpected argument '0'" + see},
        {{"--history=0"}, "veldor: invalid change id '0'" + see},
        {{"--undo"}, "veldor: option '--undo' needs an ID" + see},
        {{"--undo", "x"}, "veldor: invalid change id 'x'" + see},
        {{"--history", "--undo", "3"}, "veldor: option '--history' conflicts with '--undo'" + see},
        {{"--undo", "3", "--report"}, "veldor: option '--undo' conflicts with '--report'" + see},
        {{"--undo", "3", "--skip-locked"},
         "veldor: option '--skip-locked' needs '--network' or '--apply'" + see},
        {{"--undo", "3", "--no-journal"},
         "veldor: option '--no-journal' conflicts with '--undo'" + see},
        {{"--network", "A", "--on", "--no-journal", "--journal", "j"},
         "veldor: option '--no-journal' conflicts with '--journal'" + see},
        {{"--history", "--journal-size", "1M"},
         "veldor: option '--journal-size' conflicts with '--history'" + see},
        {{"--journal-size", "1K"}, "veldor: invalid journal size '1K'" + see},
        {{"--journal-size", "5T"}, "veldor: invalid journal size '5T'" + see},
        {{"--journal="}, "veldor: invalid journal file name ''" + see},
        {{"--report", "--users", "0"}, "veldor: invalid user range '0'" + see},
        {{"--report", "--users", "5-3"}, "veldor: invalid user range '5-3'" + see},
        // An argument that is not understood is named before any combination is looked at.
        {{"--on", "--bogus"}, "veldor: unknown option '--bogus'" + see},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("arguments:" + shown(c.arguments));
        const auto parsed = parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
        EXPECT_EQ(std::get<UsageError>(parsed).message, c.message);
    }
}

TEST(UserRange, ReadsTheThreeFormsAndNothingElse) {
    struct Case {
        std::string_view text;
        std::optional<UserRange> range;
    };
    const Case cases[] = {
        {"5", UserRange{5, 5}},
        {"10-20", UserRange{10, 20}},
        {"1-", UserRange{1, std::nullopt}},
        {"7-7", UserRange{7, 7}},
        {"007", UserRange{7, 7}},
        {"9223372036854775807", UserRange{INT64_MAX, INT64_MAX}},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"0-5", std::nullopt},
        {"5-4", std::nullopt},
        {"-5", std::nullopt},
        {"-", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5-6-7", std::nullopt},
        {"1,2", std::nullopt},
        {"9223372036854775808", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("range '").append(c.text).append("'"));
        EXPECT_EQ(parseUserRange(c.text), c.range);
    }
}

TEST(UserRange, NamesTheUsersOfTheBoardCutAtTheLast) {
    struct Case {
        UserRange range;
        std::int64_t userCount;
        std::optional<UserSpan> users;
    };
    const Case cases[] = {
        {{1, std::nullopt}, 120, UserSpan{1, 120}},
        {{1, 1}, 120, UserSpan{1, 1}},          // the first
        {{120, 120}, 120, UserSpan{120, 120}},  // the last
        {{100, 500}, 120, UserSpan{100, 120}},  // its end past the last user
        {{120, std::nullopt}, 120, UserSpan{120, 120}},
        {{121, std::nullopt}, 120, std::nullopt},  // past the end: no user
        {{121, 200}, 120, std::nullopt},
        {{1, std::nullopt}, 0, std::nullopt},  // an empty board
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range.first) + " of " + std::to_string(c.userCount));
        EXPECT_EQ(usersOnBoard(c.range, c.userCount), c.users);
    }
}

TEST(CommandLine, HelpNamesTheConfigurationTheKeysAndTheManualAndVersionTheProjectVersion) {
    const std::string usage = usageText();
    for (const char* part :
         {"Usage: veldor", "VELDOR.CFG", "current directory", "USERS.SUP", "--help", "--version",
          "man veldor", "Q ", "--network NAME", "--on", "--off", "--offset", "--grant", "--dry-run",
          "--users RANGE", "--report", "--config FILE"}) {
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(usage.back(), '\n');
    // Every line fits an 80-column terminal.
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
        start = end + 1;
    }
    EXPECT_EQ(versionText(), std::string("veldor ") + VELDOR_PROJECT_VERSION +
                                 "\nCopyright 2026 The veldor developers. Published under the MIT "
                                 "licence.\n");
}

}  // namespace
}  // namespace veldor
