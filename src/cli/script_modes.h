#pragma once
// The command line's modes as whole runs of the process, for scripts: they draw no screen, read
// no key, and end with the conventional exit statuses instead of the interactive tool's 0:
//   0  done;
//   1  a file could not be opened, read or written (standard error names the file and the
//      reason), or memory ran out;
//   1  as well: a user was skipped (--skip-locked) because another program kept its record
//      locked;
//   2  the board has no such network, the users asked for are not on it, or a text to apply
//      has faults (nothing written);
//   a network change stopped by SIGINT, SIGTERM or SIGHUP ends after the user in progress with
//   its summary, then by the same signal (the shell shows 130 for SIGINT, 143 for SIGTERM).

#include "board/board_journal.h"
#include "cli/command_line.h"

namespace veldor {

// The journal the run writes through, as --journal, --no-journal and --journal-size give it.
JournalChoice journalChoiceOf(const CommandLine& line);

// --network NAME --on|--off: the summary line on standard output, the progress bar on standard
// error when that is a terminal. Before its pass (not a dry run), and --apply's, one line on
// standard error names the other processes that hold USERS.SUP open (text/holders_warning.h);
// the run goes on.
int runNetworkMode(const CommandLine& line);

// --report: the tab-separated settings on standard output.
int runReportMode(const CommandLine& line);

// --apply FILE: the settings of a report's text set on the board; the faults of a text that is
// refused on standard error, as "FILE:LINE: what" (status 2, nothing written); else the summary
// line as --network prints it.
int runApplyMode(const CommandLine& line);
// --networks: the board's networks (bulk/network_listing.h) on standard output.
int runNetworksMode(const CommandLine& line);
// --history [ID]: the journal's changes, or every field of one, on standard output
// (journal/history_text.h); a journal damaged part-way is listed up to the damage, which
// standard error names (status 1). No such change: status 2.
int runHistoryMode(const CommandLine& line);
// --undo ID: the change put back (bulk/journal_undo.h), its summary on standard output, the
// fields left listed after it. No such change, or one of a board of another shape: status 2.
int runUndoMode(const CommandLine& line);

}  // namespace veldor
