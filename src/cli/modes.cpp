/*
 * Holds the constant table of run modes that the rest of the command line reads. A row ties a mode
 * to the words of its usage form, its usage paragraph, the modes it may not be combined with and
 * the function that runs it. The arrays ahead of the table supply the forms and the refusals, and
 * the rows only point into them. A compile-time check keeps the rows in the order of the RunMode
 * values, which lets one accessor index the table directly while the other hands out the whole of
 * it for walking.
 */
#include "cli/modes.h"

#include <iterator>

#include "cli/script_modes.h"

namespace veldor {

namespace {

// --apply and --networks each stand alone; --report takes --network to name the conferences it
// lists.
constexpr RunMode kBesideApply[] = {RunMode::Report, RunMode::Network, RunMode::Networks};
// Each refused pair is listed on one side only: Apply is missing here because kBesideApply already
// names Networks. A check has to look at the rows of all the modes given, since one row alone does
// not show every conflict of its mode.
constexpr RunMode kBesideNetworks[] = {RunMode::Report, RunMode::Network};
// --history and --undo stand alone too.
constexpr RunMode kBesideHistory[] = {RunMode::Report, RunMode::Network, RunMode::Apply,
                                      RunMode::Networks, RunMode::Undo};
// History is left out because kBesideHistory already names Undo.
constexpr RunMode kBesideUndo[] = {RunMode::Report, RunMode::Network, RunMode::Apply,
                                   RunMode::Networks};

using Word = SynopsisWord;
constexpr Word kConfig{"config", Word::Optional};
// The forms are named arrays at namespace scope because the rows keep only spans of them: a
// constexpr table can point at objects of static storage, not at temporaries.
constexpr Word kScreenForm[] = {kConfig};
constexpr Word kNetworkForm[] = {kConfig,
                                 {"network", Word::Required},
                                 {"on|off", Word::Required},
                                 {"offset | keep-read", Word::Optional},
                                 {"grant", Word::Optional},
                                 {"users", Word::Optional},
                                 {"dry-run", Word::Optional},
                                 {"skip-locked", Word::Optional}};
constexpr Word kReportForm[] = {
    kConfig, {"report", Word::Required}, {"network", Word::Optional}, {"users", Word::Optional}};
constexpr Word kApplyForm[] = {kConfig,
                               {"apply", Word::Required},
                               {"users", Word::Optional},
                               {"dry-run", Word::Optional},
                               {"skip-locked", Word::Optional}};
constexpr Word kNetworksForm[] = {kConfig, {"networks", Word::Required}};
constexpr Word kHistoryForm[] = {kConfig, {"history", Word::Required}, {"users", Word::Optional}};
// There is no skip-locked word here, in step with runUndoMode, which takes the users and dryRun
// from the command line but not skipLocked. A word added to a form needs its mode to read the
// option too.
constexpr Word kUndoForm[] = {
    kConfig, {"undo", Word::Required}, {"users", Word::Optional}, {"dry-run", Word::Optional}};

// An empty refusedBeside does not mean that a mode goes with all others: Report and Network have
// none here, yet the Apply, Networks, History and Undo rows refuse them.
constexpr ModeForm kModes[] = {
    {RunMode::Interactive,
     kScreenForm,
     "With no mode, veldor runs full screen, 80x25, on the terminal. Keys:\n"
     "  Right, Left   next and previous page of conferences\n"
     "  Down, Up      next and previous user\n"
     "  C             change one conference for this user\n"
     "  S             search for a user by name\n"
     "  G             go to a user by number\n"
     "  R             repair: reset every conference setting of this user\n"
     "  N             turn every conference of one network on or off\n"
     "  Q             quit\n",
     {},
     nullptr},
    {RunMode::Network,
     kNetworkForm,
     "--network NAME turns every conference of network NAME (\"Local\" for the local\n"
     "ones; letter case counts) on or off for every user, as N does for one user:\n"
     "  --on           queue them, last read --offset below the highest message\n"
     "  --off          unqueue them and take access away, last read kept\n"
     "  --offset N     with --on: the last-read offset, 0 or more (default 0)\n"
     "  --keep-read    with --on: leave every last-read pointer as it is\n"
     "  --grant        with --on: access to the network's private conferences\n"
     "  --dry-run      count what would change and write nothing\n"
     "  --skip-locked  skip a user whose record stays locked, and go on\n"
     "It prints one summary line. Exit status 0, 1 when a file fails or a user was\n"
     "skipped, 2 for a network no conference has or users not on the board.\n",
     {},
     runNetworkMode},
    {RunMode::Report,
     kReportForm,
     "--report prints every setting of every user as tab-separated text, one line\n"
     "per user and conference (with --network NAME, only that network's), and\n"
     "writes nothing.\n",
     {},
     runReportMode},
    {RunMode::Apply,
     kApplyForm,
     "--apply FILE sets the settings that FILE (text in the report's form, - for\n"
     "standard input) gives, after checking every line; it takes --users,\n"
     "--dry-run and --skip-locked as --network does, and restores a report exactly.\n",
     kBesideApply, runApplyMode},
    {RunMode::Networks, kNetworksForm,
     "--networks prints the board's networks, one a line as --network takes them,\n"
     "each with the number of its conferences after a tab.\n",
     kBesideNetworks, runNetworksMode},
    {RunMode::History, kHistoryForm,
     "Every change veldor makes to USERS.SUP (C, R and N, --network, --apply and\n"
     "--undo) is kept first in the journal, VELDOR.JNL beside VELDOR.CFG.\n"
     "--history lists its changes, newest first, one a line: id, time (UTC), who,\n"
     "mode, users, fields changed, complete or not; --history ID prints every\n"
     "field of change ID, tab-separated: user, conference, field, before, after.\n",
     kBesideHistory, runHistoryMode},
    {RunMode::Undo, kUndoForm,
     "--undo ID puts back every field of change ID that USERS.SUP still holds as\n"
     "the change wrote it, and lists the ones moved since, which it leaves; the\n"
     "undo is a change of its own (undo it to put the change back again).\n",
     kBesideUndo, runUndoMode},
};

// Row i is the mode whose value is i, so that a mode finds its row by its value.
constexpr bool rowsInTheModesOrder() {
    // If the rows of Report (2) and Apply (3) were swapped, i = 2 would meet the value 3 and the
    // build would stop, instead of modeForm answering with the wrong mode's row.
    for (std::size_t i = 0; i < std::size(kModes); ++i) {
        if (static_cast<std::size_t>(kModes[i].mode) != i) return false;
    }
    // The loop alone would pass a table whose last row is missing: six rows in order match 0 to 5,
    // but 6 is not 7. kRunModeCount is derived from Undo, so a mode added after Undo must move
    // that constant as well.
    return std::size(kModes) == kRunModeCount;
}
static_assert(rowsInTheModesOrder());

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const ModeForm> modeForms() {
    return kModes;
}

// The index is not checked at run time, so `mode` must be one of the enumerators; Report, with
// value 2, gives the third row.
const ModeForm& modeForm(RunMode mode) {
    return kModes[static_cast<std::size_t>(mode)];
}

}  // namespace veldor
