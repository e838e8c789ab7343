/*
 * Builds an in-memory BoardPlan for a made-up bulletin board from fixed tables and a seeded number
 * sequence. demoBoard creates one Sequence and passes it by reference first to demoUsers and then
 * to demoSettings, once per user with a record. Both draw from that shared state, so adding,
 * removing or reordering a draw changes the values drawn after it. demoConferences only copies the
 * table and draws nothing.
 */
#include "testing/demo_board.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace veldor::testing {

namespace {

// splitmix64: a fixed, portable sequence (the standard distributions differ between libraries).
class Sequence {
  public:
    explicit Sequence(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // Unsigned arithmetic wraps modulo 2^64, which the algorithm relies on. Only the plain sum
        // is kept in state_; the mixing below works on a copy.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to bound - 1.
    std::int64_t below(std::int64_t bound) {
        // The bound must be above zero, since it is the divisor. The remainder is smaller than the
        // bound, so the cast back cannot overflow.
        return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(bound));
    }
    // Uses up one draw whatever the percentage; 0 is never true and 100 always is.
    bool chance(int percent) { return below(100) < percent; }

  private:
    std::uint64_t state_;
};

// The values serve as indexes into kNetworkNames and into follows in demoSettings, so all three
// must keep the same order.
enum Network { kLocal, kAmber, kHarbor, kNorthStar };
const char* const kNetworkNames[] = {"", "AmberNet", "HarborLink", "NorthStarRelay"};

struct DemoConference {
    const char* name;
    Network network;
    bool isPrivate;
    std::int32_t highMessage;
};

// Conference number 0 first, as the board numbers them.
const DemoConference kConferences[] = {
    {"Main Board", kLocal, false, 48213},
    {"General Chatter", kLocal, false, 126590},
    {"New User Help", kLocal, false, 3311},
    {"Co-Sysop Lounge", kLocal, true, 1870},
    {"Board Announcements", kLocal, false, 412},
    {"For Sale and Wanted", kLocal, false, 22045},
    {"Retro Computing Workshop Discussions", kLocal, false, 9876},
    {"AmberNet Administration", kAmber, true, 5120},
    {"Amber General", kAmber, false, 4812337},
    {"Amber Programming", kAmber, false, 1203448},
    {"Amber Hardware", kAmber, false, 877302},
    {"Amber Ham Radio", kAmber, false, 64019},
    {"Amber Sysops Only", kAmber, true, 30988},
    {"Amber Science Fiction", kAmber, false, 2290114},
    {"Amber Music", kAmber, false, 150377},
    {"Amber Test", kAmber, false, 0},
    {"Harbor General", kHarbor, false, 731560},
    {"Harbor Fishing and Boats", kHarbor, false, 40211},
    {"Harbor Trading Post", kHarbor, false, 18744},
    {"Harbor Weather Watch", kHarbor, false, 99015},
    {"Harbor Genealogy", kHarbor, false, 12007},
    {"Harbor Cooking", kHarbor, false, 55390},
    {"NorthStar General Discussion", kNorthStar, false, 3675201},
    {"Programming Languages & Tools", kNorthStar, false, 1544870},
    {"NorthStar Moderators", kNorthStar, true, 8800},
    {"NorthStar Linux and Unix", kNorthStar, false, 260433},
    {"NorthStar Games", kNorthStar, false, 490120},
    {"NorthStar Politics", kNorthStar, false, 2048000},
    {"NorthStar Photography", kNorthStar, false, 71200},
    {"NorthStar Home Repair", kNorthStar, false, 33871},
    {"NorthStar Astronomy", kNorthStar, false, 21955},
    {"NorthStar Writers Guild", kNorthStar, false, 15520},
    {"Local Events Calendar", kLocal, false, 2789},
    {"Games Door Scores", kLocal, false, 14780},
    {"File Uploads Report", kLocal, false, 6210},
    {"Ask the Sysop", kLocal, false, 1999},
    {"Trivia Night", kLocal, false, 8704},
    {"Board Feedback", kLocal, false, 1265},
    {"Archive 1994-1998", kLocal, false, 310022},
    {"Sysop Private", kLocal, true, 77},
};
// Taken from the table, so a new row also lengthens each settings record and shifts the draws of
// the users after the first.
constexpr std::int64_t kConferenceCount = std::size(kConferences);
constexpr std::int64_t kFileAreaCount = 12;
// Must stay within the 40 * 28 = 1120 name pairs, and at 7 or more because demoUsers overwrites
// users[6].
constexpr int kUserCount = 120;
// Users 109 to 120 are in the user list but have no entry in board.settings.
constexpr int kUsersWithRecords = 108;  // the newest accounts have no settings record yet
constexpr int kStaff = 3;               // users 1 to 3 run the board

const char* const kFirstNames[] = {
    "Alice",  "Bernard", "Carmen",  "Dmitri", "Edith",    "Felix",  "Greta",  "Howard",
    "Ingrid", "Jasper",  "Kirsten", "Lionel", "Marta",    "Nigel",  "Odette", "Pavel",
    "Rosa",   "Stellan", "Tamsin",  "Ulrich", "Vera",     "Walter", "Xenia",  "Yusuf",
    "Zelda",  "Arnold",  "Beatrix", "Cyril",  "Dolores",  "Ernest", "Flora",  "Gideon",
    "Hazel",  "Isidor",  "Judith",  "Konrad", "Lorraine", "Milo",   "Nadia",  "Oswald",
};
const char* const kLastNames[] = {
    "Abernathy", "Brandt",    "Castellano", "Drummond",  "Eriksen",    "Fairweather", "Galloway",
    "Halvorsen", "Ibsen",     "Jablonski",  "Kowalczyk", "Lindqvist",  "Marchetti",   "Novak",
    "Okafor",    "Pemberton", "Quist",      "Ramirez",   "Sorensen",   "Thackeray",   "Underwood",
    "Valdez",    "Whitcombe", "Yamada",     "Zimmerman", "Achterberg", "Bellamy",     "Crowther",
};

// Expects 0 to 99: 7 gives "07" and 26 gives "26". A larger value would make the first character
// something other than a digit.
std::string twoDigits(std::int64_t value) {
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::vector<UserPlan> demoUsers(Sequence& sequence) {
    // Every first and last name pair once, shuffled; the first kUserCount are used.
    std::vector<std::string> names;
    for (const char* first : kFirstNames)
        for (const char* last : kLastNames) names.push_back(std::string(first) + " " + last);
    // Fisher-Yates shuffle: i runs from 1119 down to 1 and swaps with an index from 0 to i. The +
    // 1 lets a name stay where it is.
    for (std::size_t i = names.size() - 1; i > 0; --i)
        std::swap(names[i], names[sequence.below(static_cast<std::int64_t>(i) + 1)]);

    std::vector<UserPlan> users;
    for (int u = 1; u <= kUserCount; ++u) {
        UserPlan user;
        user.name = names[u - 1];
        // Last calls in 2025 and 2026, as the board writes them: MM-DD-YY.
        user.lastCall = twoDigits(1 + sequence.below(12)) + "-" +
                        twoDigits(1 + sequence.below(28)) + "-" + twoDigits(25 + sequence.below(2));
        users.push_back(user);
    }
    // The fixed entries are written after the loop, so the users they replace have already taken
    // their draws and the later values stay the same. The index is the user number less one.
    users[0].name = "Edwin Marlowe";  // the sysop
    users[0].lastCall = "12-20-26";
    // The literal is split because a hex escape takes in all the hex digits that follow: unsplit,
    // the c of "cker" would become part of \x84.
    users[6].name =
        "J\x81rgen B\x84"
        "cker";                           // stored in code page 437, as the board keeps names
    users[kUserCount - 1].lastCall = "";  // signed up, never called back
    return users;
}

std::vector<ConferencePlan> demoConferences() {
    std::vector<ConferencePlan> conferences;
    for (const DemoConference& demo : kConferences) {
        ConferencePlan conference;
        conference.name = demo.name;
        // The flag only separates local from networked; which network it is shows in networkName
        // alone.
        conference.networkFlag = demo.network == kLocal ? 0 : 1;
        conference.networkName = kNetworkNames[demo.network];
        conference.isPrivate = demo.isPrivate ? 1 : 0;
        conference.highMessage = demo.highMessage;
        conferences.push_back(conference);
    }
    return conferences;
}

// A last-read pointer somewhere behind the conference's highest message.
std::int32_t pointerBehind(std::int32_t highMessage, std::int64_t behind) {
    // With highMessage 412, 899 behind gives 0 and 12 behind gives 400. Comparing first keeps the
    // result from going negative.
    return behind >= highMessage ? 0 : static_cast<std::int32_t>(highMessage - behind);
}

UserSettings demoSettings(int user, Sequence& sequence) {
    UserSettings settings = emptySettings(kConferenceCount, kFileAreaCount);
    // For staff, || stops before the chance calls below, so they take no draws there. Other users
    // take three, in network order, because a braced list is evaluated left to right.
    const bool staff = user <= kStaff;
    // Each caller follows the local group and a few of the networks and queues most of what
    // they follow; the staff follow everything and are never far behind.
    const bool follows[4] = {true, staff || sequence.chance(60), staff || sequence.chance(40),
                             staff || sequence.chance(50)};
    // c counts from 1, so entry(1) belongs to the table's first row, which is conference number 0.
    for (std::int64_t c = 1; c <= kConferenceCount; ++c) {
        const DemoConference& demo = kConferences[c - 1];
        ConferenceEntry& entry = settings.entry(c);
        // An unfollowed network takes no draw here. An ordinary user queues a given AmberNet
        // conference with a chance of 60% of 70%, or 42%.
        const bool queued = follows[demo.network] && sequence.chance(staff ? 85 : 70);
        entry.queued = queued ? 1 : 0;
        // The condition groups as (staff || chance) ? 1 : 0. Public conferences keep the access
        // value from emptySettings.
        if (demo.isPrivate) entry.access = staff || sequence.chance(8) ? 1 : 0;
        // Staff end up 0 to 19 messages behind and others 0 to 899. A dropped conference is 1000
        // to 50999 behind, so one with 1000 messages or fewer gets 0. If neither branch runs,
        // lastRead stays as emptySettings left it.
        if (queued)
            entry.lastRead = pointerBehind(demo.highMessage, sequence.below(staff ? 20 : 900));
        else if (sequence.chance(30))  // dropped the conference long ago
            entry.lastRead = pointerBehind(demo.highMessage, 1000 + sequence.below(50000));
    }
    for (std::int16_t& word : settings.fileAreaWords)
        word = static_cast<std::int16_t>(sequence.chance(25) ? 1 : 0);
    return settings;
}

}  // namespace

BoardPlan demoBoard() {
    Sequence sequence(0x56454C444F52ull);  // fixed: the demo board never changes
    BoardPlan board;
    // Must come before the settings loop, since both draw from the same sequence.
    board.users = demoUsers(sequence);
    board.conferences = demoConferences();
    board.fileAreaCount = kFileAreaCount;
    for (int u = 1; u <= kUsersWithRecords; ++u)
        board.settings.push_back(demoSettings(u, sequence));
    board.configFirstLine = "Veldor demo board";
    return board;
}

}  // namespace veldor::testing
