// The network rule: the two lists made from MCONF.DAT, the change of one entry, the pointer
// below the highest message, and the change worked out once for a whole record, which must
// come out as the entry-by-entry rule does.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "data/network_change.h"
#include "testing/board_builder.h"

namespace veldor {
namespace {

using testing::ConferencePlan;

// MCONF.DAT of the given conferences, open under a number of its own.
class ConferenceFile {
  public:
    // Lays the encoded records end to end, so the first plan is conference 1. The file is written
    // before it is opened because the open asks for one that exists.
    explicit ConferenceFile(const std::vector<ConferencePlan>& conferences) {
        std::vector<std::uint8_t> bytes;
        for (const ConferencePlan& conference : conferences) {
            const HostRecord record = testing::encodeConferenceRecord(conference);
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        testing::writeWholeFile(path_, bytes);
        files.openFile(path_, FileMode::Random, kNumber, kHostRecordLength,
                       Access::ExistingReadOnly);
    }
    static constexpr int kNumber = 3;
    FileTable files;

  private:
    // Must stay declared before path_, whose initializer uses it: members are initialized in the
    // order of their declaration.
    testing::TempDir dir_;
    std::string path_ = dir_.path() + "/MCONF.DAT";
};

ConferencePlan local(std::string networkName = "") {
    // The flag of 0 makes the conference local; a network name may still be given, to show that it
    // is then ignored.
    return {.name = "Local one", .networkFlag = 0, .networkName = std::move(networkName)};
}
ConferencePlan on(std::string network, std::int16_t flag = 1) {
    // The order matters: the initializers run from left to right, so the name is built from
    // `network` before it is moved away.
    return {.name = "On " + network, .networkFlag = flag, .networkName = std::move(network)};
}

// Keeps the order of the members, so the comparisons below check the order as well as the set.
std::vector<std::int64_t> indexesOf(const std::vector<NetworkConference>& members) {
    std::vector<std::int64_t> indexes;
    for (const NetworkConference& member : members) indexes.push_back(member.index);
    return indexes;
}

struct ListCase {
    const char* what;
    std::vector<ConferencePlan> conferences;
    std::int64_t count;                    // the board's conference count
    std::vector<std::string> choices;      // the screen's list, letter case not counting
    std::vector<std::string> names;        // the command line's, every spelling
    std::string network;                   // looked for exactly
    std::vector<std::int64_t> members;
};

TEST(NetworkLists, TheScreenFoldsLetterCaseAndTheCommandLineMatchesExactly) {
    // In the first case conferences 2, 3 and 6 are one network on the screen, under the spelling
    // met first, while the command line lists fidonet apart and finds just 2 and 6 for FidoNet.
    // Conference 4 counts as Local despite its leftover name, and conference 5, with flag 7,
    // belongs to a network whose name is empty. Names stand in the order in which they first
    // appear.
    const std::vector<ListCase> cases = {
        {"spellings of one network, a local conference with a leftover name, an empty name",
         {local(), on("FidoNet"), on("fidonet"), local("Old"), on("", 7), on("FidoNet")},
         6,
         {"Local", "FidoNet", ""},
         {"Local", "FidoNet", "fidonet", ""},
         "FidoNet",
         {2, 6}},
        {"the other spelling is a network of its own on the command line",
         {local(), on("FidoNet"), on("fidonet")}, 3, {"Local", "FidoNet"},
         {"Local", "FidoNet", "fidonet"}, "fidonet", {3}},
        {"local conferences, whatever their network name holds",
         {local(), on("Net"), local("Net")}, 3, {"Local", "Net"}, {"Local", "Net"}, "Local",
         {1, 3}},
        {"a network named Local has the local conferences' text, and goes with them",
         {local(), on("Local")}, 2, {"Local"}, {"Local"}, "Local", {1, 2}},
        {"a network spelt Local in another case folds into Local on the screen",
         {local(), on("LOCAL"), on("local")}, 3, {"Local"}, {"Local", "LOCAL", "local"}, "local",
         {3}},
        {"Local is offered only when conference 1 is local",
         {on("Net"), local(), on("NET")}, 3, {"Net"}, {"Net", "Local", "NET"}, "NET", {3}},
        {"no network by that name, letter case counting",
         {local(), on("Net")}, 2, {"Local", "Net"}, {"Local", "Net"}, "LOCAL", {}},
        {"a board without conferences offers conference 1 as read, zeros past the end",
         {}, 0, {"Local"}, {}, "Local", {}},
        {"a board without conferences whose file still holds a record",
         {on("Net")}, 0, {"Net"}, {}, "Net", {}},
        {"records past the count are not the board's",
         {local(), on("Net"), on("Other")}, 2, {"Local", "Net"}, {"Local", "Net"}, "Other",
         {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        ConferenceFile file(c.conferences);
        // With a count of 0 the two part ways: the screen's list still offers what conference 1
        // reads as, while the scan below finds no names and no members.
        EXPECT_EQ(networkChoices(file.files, ConferenceFile::kNumber, c.count), c.choices);
        const BoardNetworks networks =
            scanNetworks(file.files, ConferenceFile::kNumber, c.count, c.network);
        EXPECT_EQ(networks.names, c.names);
        EXPECT_EQ(indexesOf(networks.members), c.members);
    }
}

TEST(NetworkLists, MembersCarryWhatTheRuleNeedsOfThem) {
    ConferencePlan privateOne = on("Net");
    // Neither 0 nor 1, and the highest message is negative, so a scan that turned the flag into a
    // yes or no, or raised the number to 0, would be caught.
    privateOne.isPrivate = 2;
    privateOne.highMessage = -5;
    ConferenceFile file({local(), privateOne});
    const BoardNetworks networks = scanNetworks(file.files, ConferenceFile::kNumber, 2, "Net");
    // Asserted, not just expected, because the lines below read members[0].
    ASSERT_EQ(networks.members.size(), 1u);
    // Conferences count from 1 in the file, so this is the conference's number and not its place
    // among the members.
    EXPECT_EQ(networks.members[0].index, 2);
    EXPECT_EQ(networks.members[0].isPrivate, 2);
    EXPECT_EQ(networks.members[0].highMessage, -5);
}

TEST(NetworkRule, PointerBelowTheHighestMessage) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // The pointer is high minus offset, rounded to the nearest whole number with halves going to
    // the even one: 97.5 gives 98 and 96.5 gives 96. A result below 1 falls back to the highest
    // message, so an offset of 100 or 250 from 100 gives 100 again. A negative offset points past
    // the highest message: 100 and -5 give 105.
    const struct {
        std::int32_t high;
        double offset;
        std::int32_t pointer;
    } cases[] = {
        {100, 0, 100},       {100, 30, 70},         {100, 99, 1},
        {100, 100, 100},     {100, 250, 100},       {100, -5, 105},
        {100, 2.5, 98},      {100, 3.5, 96},        {100, 0.25, 100},
        {kMax, -1, kMax},    {-10, -20, 10},        {100, std::nan(""), 100},
        {0, 1e300, 0},       {5, -1e300, kMax},
    };
    // The extremes must not overflow the conversion to 32 bits: 5 less -1e300 stops at the largest
    // value, and an offset that is not a number gives the highest message.
    for (const auto& c : cases) {
        EXPECT_EQ(pointerBelow(c.high, c.offset), c.pointer)
            << "high " << c.high << ", offset " << c.offset;
    }
}

TEST(NetworkRule, WhatTurningOnAndOffMakesOfAnEntry) {
    // Values the rule itself would not write for queued and access, so a field left alone can be
    // told from one that was set.
    const ConferenceEntry before{3, 5, 40, 1234};
    // Turning on sets queued to 1 and the pointer to 100 - 10 = 90. Access becomes 1 just where
    // the private flag is exactly 1 and access is granted, and otherwise 0, so the old 5 never
    // survives. The last word, 1234, is kept throughout.
    const struct {
        const char* what;
        std::int16_t isPrivate;
        NetworkChange change;
        ConferenceEntry after;
    } cases[] = {
        {"on, public", 0, {true, 10, true}, {1, 0, 90, 1234}},
        {"on, private, access granted", 1, {true, 10, true}, {1, 1, 90, 1234}},
        {"on, private, access not granted", 1, {true, 10, false}, {1, 0, 90, 1234}},
        {"on, private flag 2 is not the one the rule grants on", 2, {true, 0, true},
         {1, 0, 100, 1234}},
        {"off keeps the pointer", 1, {false, 10, true}, {0, 0, 40, 1234}},
        {"on keeping the pointer, the offset unused", 1, {true, 10, true, true}, {1, 1, 40, 1234}},
    };
    for (const auto& c : cases) {
        const NetworkConference conference{7, c.isPrivate, 100};
        EXPECT_EQ(changedEntry(before, conference, c.change), c.after) << c.what;
    }
}

// The command line puts a change worked out once into whole records; the screen applies the
// rule entry by entry. Both must leave every byte the same.
TEST(NetworkRule, TheChangeWorkedOutOnceIsTheRuleEntryByEntry) {
    const SettingsLayout layout{40, 3};
    std::vector<NetworkConference> members;
    // Neighbours (1 to 3, 9 and 10), one on its own, and the last entry of the record, which ends
    // where the file-area words begin.
    for (std::int64_t c : {1, 2, 3, 9, 10, 25, 40}) {
        // The private flag takes the values 0, 1 and 2 among these members. Under the offset 12.5,
        // conference 1 has 7 as its highest message and falls back to it, while conference 2 gets
        // 14 - 12.5 = 1.5, rounded to 2.
        members.push_back({c, static_cast<std::int16_t>(c % 3), static_cast<std::int32_t>(c * 7)});
    }
    // A fixed seed, so a failure comes back with the same bytes.
    std::mt19937 random(11);
    for (const NetworkChange& change :
         {NetworkChange{true, 12.5, true}, NetworkChange{true, -3, false},
          NetworkChange{true, 0, true, true}, NetworkChange{false, 0, false}}) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(layout.recordLength()));
        // Bytes from 0 to 3 make words of 0 and 1, the values the rule writes, far likelier than
        // full-range bytes would.
        for (auto& byte : record) byte = static_cast<std::uint8_t>(random() % 4);
        // Copied before applyTo changes the record in place, so both ways start from the same
        // bytes.
        std::vector<std::uint8_t> expected = record;
        std::int64_t changed = 0;
        for (const NetworkConference& member : members) {
            const ConferenceEntry entry = decodeEntry(expected, member.index);
            const ConferenceEntry after = changedEntry(entry, member, change);
            // Adds 1 when any field differs; an entry that already held the result is not counted
            // as changed.
            changed += !(after == entry);
            const auto bytes = encodeEntry(after);
            // Entries are ten bytes long and conferences count from 1, so conference 25 is put at
            // byte 240.
            std::copy(bytes.begin(), bytes.end(),
                      expected.begin() + (member.index - 1) * kConferenceEntryLength);
        }
        const ChangeCounts counts = NetworkEntryChanges(members, change, layout).applyTo(record);
        // Compares the whole record, so a stray write into another conference's entry or the
        // file-area words fails too.
        EXPECT_EQ(record, expected) << "turning " << (change.turnOn ? "on" : "off");
        EXPECT_EQ(counts.changed, changed);
        // Each member is counted once, either as changed or as already so.
        EXPECT_EQ(counts.alreadySo, static_cast<std::int64_t>(members.size()) - changed);
    }
}

}  // namespace
}  // namespace veldor
