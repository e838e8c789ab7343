#pragma once
// The command line's modes as whole runs of the process, for scripts: they draw no screen, read
// no key, and end with the conventional exit statuses instead of the interactive tool's 0:
//   0  done;
//   1  a file could not be opened, read or written (standard error names the file and the
//      reason), or memory ran out;
//   2  the board has no such network, or the users asked for are not on it (nothing written);
//   a network change stopped by SIGINT, SIGTERM or SIGHUP ends after the user in progress with
//   its summary, then by the same signal (the shell shows 130 for SIGINT, 143 for SIGTERM).

#include "cli/command_line.h"

namespace veldor {

// --network NAME --on|--off: the summary line on standard output, the progress bar on standard
// error when that is a terminal.
int runNetworkMode(const CommandLine& line);

// --report: the tab-separated settings on standard output.
int runReportMode(const CommandLine& line);

// --networks: the board's networks (cli/network_listing.h) on standard output.
int runNetworksMode(const CommandLine& line);

}  // namespace veldor
