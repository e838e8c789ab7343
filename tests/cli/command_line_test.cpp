/*
 * Checks how arguments become a CommandLine or a UsageError, how a user range is read and cut to a
 * board, and what the help and version texts say. The parser tests are tables of argument lists:
 * accepted ones go through expectAccepted, which compares the parsed fields with an expected
 * CommandLine, and refused ones are compared by their whole message. Arguments are read in order
 * until help, version or a refusal decides; rules on combinations come after that. The last test
 * holds the help's key list against the screen's binding table.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/keys.h"
#include "core/key_bindings.h"

namespace veldor {
namespace {

std::variant<CommandLine, UsageError> parse(const std::vector<std::string_view>& arguments) {
    return parseCommandLine(arguments);
}

// Puts a blank before each argument, which is why callers write "arguments:" with no blank of
// their own. An empty argument shows only as its blank: {"--network", ""} gives " --network " with
// a trailing blank.
std::string shown(const std::vector<std::string_view>& arguments) {
    std::string text;
    for (auto argument : arguments) text.append(" ").append(argument);
    return text;
}

// Arguments that must be accepted, and the command line they give: every field of it is
// checked, those the case leaves out at their defaults.
struct Accepted {
    std::vector<std::string_view> arguments;
    // Written with designated initializers, which C++ accepts only in the order CommandLine
    // declares its members, so the order used in the tables (mode before network, dryRun before
    // users) is not free.
    CommandLine line;
};

// Compares field by field, so a field added to CommandLine goes unchecked until it gets a line
// here. asGiven is not among the fields compared; the journal test checks it in a table of its
// own. A difference in a field lets the remaining fields and cases run, while a case that is
// refused outright ends the whole table.
void expectAccepted(std::span<const Accepted> cases) {
    for (const Accepted& c : cases) {
        SCOPED_TRACE("arguments:" + shown(c.arguments));
        const auto parsed = parse(c.arguments);
        // ASSERT returns from the function on failure, so the std::get<CommandLine> below is
        // reached only when there is one. The streamed message is evaluated only in the failing
        // branch; on success its std::get<UsageError> would throw.
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed))
            << std::get<UsageError>(parsed).message;
        const CommandLine& line = std::get<CommandLine>(parsed);
        const CommandLine& expected = c.line;
        EXPECT_EQ(line.showHelp, expected.showHelp);
        EXPECT_EQ(line.showVersion, expected.showVersion);
        EXPECT_EQ(line.mode, expected.mode);
        EXPECT_EQ(line.configFile, expected.configFile);
        EXPECT_EQ(line.network, expected.network);
        EXPECT_EQ(line.networkGiven, expected.networkGiven);
        EXPECT_EQ(line.turnOn, expected.turnOn);
        EXPECT_EQ(line.offset, expected.offset);
        EXPECT_EQ(line.keepRead, expected.keepRead);
        EXPECT_EQ(line.grant, expected.grant);
        EXPECT_EQ(line.dryRun, expected.dryRun);
        EXPECT_EQ(line.skipLocked, expected.skipLocked);
        EXPECT_EQ(line.applyFile, expected.applyFile);
        EXPECT_EQ(line.users, expected.users);
        EXPECT_EQ(line.journalFile, expected.journalFile);
        EXPECT_EQ(line.noJournal, expected.noJournal);
        EXPECT_EQ(line.journalSize, expected.journalSize);
        EXPECT_EQ(line.historyChange, expected.historyChange);
        EXPECT_EQ(line.undoChange, expected.undoChange);
    }
}

// The arguments are taken in order, and the first of --help, --version and a refused argument
// decides: what follows it is not looked at, and a combination of options is looked at only
// when neither is given.
TEST(CommandLine, AcceptsHelpAndVersionInEveryFormTheFirstOfThemDeciding) {
    // Help or version wins with the other fields at their defaults: after "--network NetA --help"
    // the expected network is empty and networkGiven false, though that option was read first.
    // Short options are read letter by letter, so "-help" is decided by its h, and "-hx" passes
    // where "-xh" is refused at x. "--on --off -V" passes because a conflict is looked for only
    // after the reading.
    const Accepted cases[] = {
        {{}, {}},
        {{"--"}, {}},
        {{"--help"}, {.showHelp = true}},
        {{"-h"}, {.showHelp = true}},
        {{"--version"}, {.showVersion = true}},
        {{"-V"}, {.showVersion = true}},
        {{"--he"}, {.showHelp = true}},  // an abbreviation that only one option has
        {{"--vers"}, {.showVersion = true}},
        {{"-hV"}, {.showHelp = true}},
        {{"--version", "--help"}, {.showVersion = true}},
        {{"-h", "--"}, {.showHelp = true}},
        {{"-hx"}, {.showHelp = true}},
        {{"-help"}, {.showHelp = true}},
        {{"--help", "extra", "--bogus"}, {.showHelp = true}},
        {{"--network", "NetA", "--help"}, {.showHelp = true}},
        {{"--on", "--off", "-V"}, {.showVersion = true}},
        {{"--report", "--version", "--report"}, {.showVersion = true}},
    };
    expectAccepted(cases);
}

TEST(CommandLine, ReadsTheModesAndTheirOptions) {
    using Mode = RunMode;
    // networkGiven separates an empty name from no name: --network "" leaves network empty yet
    // sets the flag. A lone 5 gives the range {5, 5}, and "1-" gives {1, nullopt}, whose end stays
    // open. In "\x8E\tX" the first byte cannot begin a UTF-8 character, so the bytes pass through
    // unconverted. turnOn is false both by default and with --off, so the mode is what shows that
    // --off was taken.
    const Accepted cases[] = {
        {{}, {}},
        {{"--config", "/srv/bbs/MAIN.CFG"}, {.configFile = "/srv/bbs/MAIN.CFG"}},
        {{"--network", "NetA", "--on"},
         {.mode = Mode::Network, .network = "NetA", .networkGiven = true, .turnOn = true}},
        {{"--network=Local", "--off", "--users", "10-20", "--dry-run"},
         {.mode = Mode::Network,
          .network = "Local",
          .networkGiven = true,
          .dryRun = true,
          .users = UserRange{10, 20}}},
        {{"--on", "--grant", "--offset", "5", "--network", "", "--users=1-"},
         {.mode = Mode::Network,
          .networkGiven = true,
          .turnOn = true,
          .offset = 5,
          .grant = true,
          .users = UserRange{1, std::nullopt}}},
        // Queued, and granted, with every pointer kept.
        {{"--network", "NetA", "--on", "--keep-read", "--grant"},
         {.mode = Mode::Network,
          .network = "NetA",
          .networkGiven = true,
          .turnOn = true,
          .keepRead = true,
          .grant = true}},
        {{"--network", "NetA", "--on", "--offset=2.5"},
         {.mode = Mode::Network,
          .network = "NetA",
          .networkGiven = true,
          .turnOn = true,
          .offset = 2.5}},
        {{"--network", "NetA", "--on", "--offset", "1e3"},
         {.mode = Mode::Network,
          .network = "NetA",
          .networkGiven = true,
          .turnOn = true,
          .offset = 1000}},
        // A name in UTF-8 is taken as the code page 437 bytes the report shows that way.
        {{"--network", "\u00C4mber\u263A", "--on"},
         {.mode = Mode::Network, .network = "\x8Ember\x01", .networkGiven = true, .turnOn = true}},
        // What is not such text is taken as the bytes given.
        {{"--network", "\x8E\tX", "--on"},
         {.mode = Mode::Network, .network = "\x8E\tX", .networkGiven = true, .turnOn = true}},
        {{"--report"}, {.mode = Mode::Report}},
        {{"--report", "--users", "5", "--config=board.cfg"},
         {.mode = Mode::Report, .configFile = "board.cfg", .users = UserRange{5, 5}}},
        {{"--networks", "--config", "b.cfg"}, {.mode = Mode::Networks, .configFile = "b.cfg"}},
        // Unambiguous abbreviations (--network is always whole: --networks begins with it); a
        // number too small for a double is 0, as the screen reads it; a number with a minus
        // sign, and a name that begins with a dash after "=", are values.
        {{"--network=NetA", "--rep", "--us=5"},
         {.mode = Mode::Report,
          .network = "NetA",
          .networkGiven = true,
          .users = UserRange{5, 5}}},
        {{"--network", "NetA", "--on", "--offset", "1e-400"},
         {.mode = Mode::Network, .network = "NetA", .networkGiven = true, .turnOn = true}},
        {{"--network=-x", "--on", "--offs", "-0", "--dry"},
         {.mode = Mode::Network,
          .network = "-x",
          .networkGiven = true,
          .turnOn = true,
          .dryRun = true}},
    };
    expectAccepted(cases);
}

TEST(CommandLine, ReadsTheJournalsModesAndOptions) {
    // Size suffixes are powers of two: 2M is 2 << 20 = 2097152, and 64k is 64 << 10 = 65536, the
    // same as the plain number. 3G is 3221225472, more than a 32-bit int holds, hence the shift in
    // std::uint64_t. --journal-size alone leaves the mode at its default.
    const Accepted cases[] = {
        {{"--history"}, {.mode = RunMode::History}},
        // The change's id as the next argument, or glued on.
        {{"--history", "12", "--users", "3"},
         {.mode = RunMode::History, .users = UserRange{3, 3}, .historyChange = 12}},
        {{"--history=7"}, {.mode = RunMode::History, .historyChange = 7}},
        {{"--undo", "3", "--dry-run", "--journal", "/var/j"},
         {.mode = RunMode::Undo, .dryRun = true, .journalFile = "/var/j", .undoChange = 3}},
        {{"--network", "Amber Net", "--on", "--no-journal"},
         {.mode = RunMode::Network,
          .network = "Amber Net",
          .networkGiven = true,
          .turnOn = true,
          .noJournal = true}},
        {{"--apply", "a.tsv", "--journal-size", "2M"},
         {.mode = RunMode::Apply, .applyFile = "a.tsv", .journalSize = 2u << 20}},
        {{"--journal-size=65536"}, {.journalSize = 65536}},
        {{"--journal-size", "3G"}, {.journalSize = std::uint64_t{3} << 30}},
        {{"--journal-size", "64k"}, {.journalSize = 64u << 10}},
    };
    expectAccepted(cases);
    // The mode a change records: the arguments as a shell would take them back.
    const struct {
        std::vector<std::string_view> arguments;
        // Only the argument with a blank in it is quoted here; "--users=1-5" stays one word, glued
        // as it was given, and no arguments give an empty text.
        std::string asGiven;
    } given[] = {
        {{"--network", "Amber Net", "--on", "--users=1-5"}, "--network 'Amber Net' --on --users=1-5"},
        {{"--undo", "3"}, "--undo 3"},
        {{}, ""},
    };
    for (const auto& c : given) {
        const auto parsed = parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
        EXPECT_EQ(std::get<CommandLine>(parsed).asGiven, c.asGiven);
    }
}

TEST(CommandLine, ReadsTheApplyModeTheReportOfOneNetworkAndSkipLocked) {
    using Mode = RunMode;
    // "-" is a value here because --apply is waiting for one; alone, it is refused as an
    // unexpected argument in the next test. With --report, --network needs neither --on nor --off,
    // though it needs one of them when given by itself.
    const Accepted cases[] = {
        {{"--apply", "before.tsv"}, {.mode = Mode::Apply, .applyFile = "before.tsv"}},
        {{"--apply", "-", "--dry-run", "--users", "3"},
         {.mode = Mode::Apply, .dryRun = true, .applyFile = "-", .users = UserRange{3, 3}}},
        {{"--skip-locked", "--apply=x"},
         {.mode = Mode::Apply, .skipLocked = true, .applyFile = "x"}},
        {{"--network", "NetA", "--off", "--skip-locked"},
         {.mode = Mode::Network, .network = "NetA", .networkGiven = true, .skipLocked = true}},
        // With --report, --network names the conferences listed, in either order.
        {{"--report", "--network", "NetA"},
         {.mode = Mode::Report, .network = "NetA", .networkGiven = true}},
        {{"--network", "", "--report"}, {.mode = Mode::Report, .networkGiven = true}},
    };
    expectAccepted(cases);
}

// Compares the full message, so the option named, the kind of refusal and the closing hint are
// fixed together. Where several refusals would fit, the table also fixes which one is told:
// "--networks --on" says that --on needs --network, not that the two conflict.
TEST(CommandLine, RefusesEveryOtherArgumentCombinationOrValueNamingIt) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string message;
    };
    const std::string see = " (see 'veldor --help')";
    // A repeated option is refused while reading, a conflict only afterwards: "--report --report
    // --help" is an error, yet "--on --off -V" gives the version. A missing value is also found
    // while reading, so "--config -h" is no request for help. Messages spell abbreviations out
    // ("--rep=yes" names --report) unless they are ambiguous. "--history 0" and "--history=0"
    // differ because a separate 0 is not taken as an id and is left as a stray argument, whereas a
    // glued value has to be the id.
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
        {{"--keep-read"}, "veldor: option '--keep-read' needs '--network'" + see},
        {{"--network", "NetA", "--keep-read"},
         "veldor: option '--network' needs '--on' or '--off'" + see},
        {{"--network", "NetA", "--off", "--keep-read"},
         "veldor: option '--keep-read' conflicts with '--off'" + see},
        {{"--network", "NetA", "--on", "--keep-read", "--offset", "5"},
         "veldor: option '--offset' conflicts with '--keep-read'" + see},
        {{"--report", "--keep-read"},
         "veldor: option '--keep-read' conflicts with '--report'" + see},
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
        // An offset below 0 would put the pointers above the highest message.
        {{"--network", "NetA", "--on", "--offset", "-5"},
         "veldor: offset '-5' is below 0, which would set pointers above the highest message" +
             see},
        {{"--network", "NetA", "--on", "--offset=-0.5"},
         "veldor: offset '-0.5' is below 0, which would set pointers above the highest message" +
             see},
        {{"--report", "--users", "0"}, "veldor: invalid user range '0'" + see},
        {{"--report", "--users", "5-3"}, "veldor: invalid user range '5-3'" + see},
        // An argument that is not understood is named before any combination is looked at.
        {{"--on", "--bogus"}, "veldor: unknown option '--bogus'" + see},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("arguments:" + shown(c.arguments));
        const auto parsed = parse(c.arguments);
        // Ends the test at the first case that is accepted, since the std::get below would throw
        // on a CommandLine. A mere difference in wording lets the later cases run.
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
        EXPECT_EQ(std::get<UsageError>(parsed).message, c.message);
    }
}

TEST(UserRange, ReadsTheThreeFormsAndNothingElse) {
    struct Case {
        std::string_view text;
        // std::nullopt here means the text is refused. It is not the same as a range whose own end
        // is std::nullopt, which is accepted and open, as "1-" is.
        std::optional<UserRange> range;
    };
    // Users count from 1, so 0 is refused even as the start of "0-5". An end may equal its start
    // but not fall below it: "7-7" is read, "5-4" is not. Leading zeros are allowed, signs and
    // blanks are not. One more than INT64_MAX overflows std::int64_t and is refused, not cut to
    // the limit.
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
    // An open or too long range ends at the user count: 100 to 500 on 120 users gives 100 to 120.
    // When the start itself is past the count the result is std::nullopt, not a span that ends
    // before it begins; the empty board is such a case, as 1 is past 0.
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
        // The trace leaves out the range's end, so {1, nullopt} and {1, 1} both read "1 of 120";
        // the compared values tell them apart.
        SCOPED_TRACE(std::to_string(c.range.first) + " of " + std::to_string(c.userCount));
        EXPECT_EQ(usersOnBoard(c.range, c.userCount), c.users);
    }
}

TEST(CommandLine, HelpNamesTheConfigurationTheKeysAndTheManualAndVersionTheProjectVersion) {
    const std::string usage = usageText();
    // These are plain substring searches, so the order of the parts and the wording around them
    // are free. "Q " keeps its blank so that a Q at the head of a longer word does not pass for
    // the key.
    for (const char* part :
         {"Usage: veldor", "VELDOR.CFG", "current directory", "USERS.SUP", "--help", "--version",
          "man veldor", "Q ", "--network NAME", "--on", "--off", "--offset", "--grant", "--dry-run",
          "--users RANGE", "--report", "--config FILE"}) {
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
    // Has to stop the test, because back() on an empty string is undefined.
    ASSERT_FALSE(usage.empty());
    // The loop below counts on the final newline: with it, find succeeds for every line and start
    // finishes at exactly usage.size().
    EXPECT_EQ(usage.back(), '\n');
    // Every line fits an 80-column terminal.
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        // Counts the bytes between newlines, which equal columns as long as the help is ASCII. A
        // limit of 79 leaves the last column free.
        EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
        start = end + 1;
    }
    EXPECT_EQ(versionText(), std::string("veldor ") + VELDOR_PROJECT_VERSION +
                                 "\nCopyright 2026 The veldor developers. Published under the MIT "
                                 "licence.\n");
}

// The keys the help lists for the screen are the keys the screen binds, each once: the list is
// written by hand beside the modes, the bindings are the screen's table.
TEST(CommandLine, HelpListsTheKeysTheScreenBindsAndNoOther) {
    // Gives a key the name the help uses for it, so that both sides can be compared as text. An
    // ordinary key is its own character, case included; the arrows are words.
    const auto nameOf = [](Key key) -> std::string {
        if (key.kind == Key::Kind::Ordinary) return std::string(1, static_cast<char>(key.code));
        switch (key.code) {
            case key::kRight:
                return "Right";
            case key::kLeft:
                return "Left";
            case key::kDown:
                return "Down";
            case key::kUp:
                return "Up";
        }
        // Reached by an extended key with no case above. Unless the help used these very words,
        // binding such a key makes the final comparison fail and print its code, until it has a
        // name here and a place in the help.
        return "extended key " + std::to_string(key.code);
    };
    // A multiset keeps repeats, so a key bound twice but listed once, or the reverse, shows up as
    // a difference that a set would hide.
    std::multiset<std::string> bound;
    for (const KeyBinding& binding : keyBindings()) bound.insert(nameOf(binding.key));

    // The lines after "Keys:" that begin with two blanks: the names before the gap of blanks
    // that comes before what they do, "Right, Left".
    const std::string usage = usageText();
    std::multiset<std::string> listed;
    std::size_t at = usage.find("Keys:\n");
    // Without the heading at would be npos, and the step past the next newline would wrap round to
    // the start of the text.
    ASSERT_NE(at, std::string::npos);
    // Moves line by line until one lacks the two blanks. If the list ends the text, at equals
    // usage.size(), where compare sees an empty piece, finds it unequal and ends the loop.
    for (at = usage.find('\n', at) + 1; usage.compare(at, 2, "  ") == 0;) {
        const std::size_t end = usage.find('\n', at);
        // For a line such as "  Up, Down  move" with at = 0, end is 16 and the substr takes 14
        // characters from 2: "Up, Down  move". The first double blank is then at 8, which leaves
        // "Up, Down" as the names. A line without such a gap would be taken whole, as find gives
        // npos.
        const std::string line = usage.substr(at + 2, end - at - 2);
        std::string names = line.substr(0, line.find("  "));
        // Cuts names off the front: in "Up, Down" comma is 2, so "Up" is inserted and four
        // characters are erased. comma needs no initial value, because the condition assigns it
        // before the body reads it.
        for (std::size_t comma; (comma = names.find(", ")) != std::string::npos;) {
            listed.insert(names.substr(0, comma));
            names.erase(0, comma + 2);
        }
        // The name after the last comma, or the only one on the line, which the loop above leaves
        // behind.
        listed.insert(names);
        at = end + 1;
    }
    // Multisets keep their elements sorted, so the help may list the keys in an order of its own.
    // A bound key the help omits and a listed key the screen does not bind both fail here.
    EXPECT_EQ(listed, bound);
}

}  // namespace
}  // namespace veldor
