#include "cli/script_modes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "cli/network_batch.h"
#include "cli/network_listing.h"
#include "cli/progress_bar.h"
#include "system/signals.h"
#include "cli/settings_report.h"
#include "text/cp437.h"
#include "system/memory_bound.h"
#include "system/program_end.h"
#include "system/standard_descriptors.h"
#include "board/open_board.h"

namespace veldor {

namespace {

constexpr int kFailureStatus = 1;
constexpr int kNotOnBoardStatus = 2;

void complain(std::string_view message) {
    writeAll(STDERR_FILENO, std::string("veldor: ").append(message).append("\n"));
}

// A name from the board, quoted, as the screen would show it.
std::string quoted(std::string_view name) {
    std::string text = "'";
    cp437::appendGlyphsUtf8(text, name);
    return text + "'";
}

// A file's name for a message: its control bytes (which line 2 of a configuration file may hold)
// as the glyphs the screen shows for them, so that none reaches a terminal as a control byte;
// every other byte as it is, so that a name in UTF-8 reads as itself.
std::string shownFileName(std::string_view name) {
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += cp437::glyphUtf8(byte);
        } else {
            shown += c;
        }
    }
    return shown;
}

// "FILE: reason" for a failure met on a file (the system's reason, or the tool's message when
// the system gave none), the message alone for any other.
std::string failureMessage(const ProgramEnd& end) {
    std::string message;
    if (!end.file.empty()) message.append(shownFileName(end.file)).append(": ");
    if (end.reason.empty()) return message.append(errorMessage(end.error));
    return message.append(end.reason);
}

std::string rangeText(const UserRange& range) {
    std::string text = std::to_string(range.first);
    if (range.last != range.first) text += "-";
    if (range.last && range.last != range.first) text += std::to_string(*range.last);
    return text;
}

// The users the run goes over, or nothing (after saying so) when --users names none.
std::optional<UserSpan> usersToRun(const CommandLine& line, std::int64_t userCount) {
    if (!line.users) return UserSpan{1, userCount};
    const auto span = usersOnBoard(*line.users, userCount);
    if (!span) {
        complain("no user in the range '" + rangeText(*line.users) + "': the board has " +
                 std::to_string(userCount) + (userCount == 1 ? " user" : " users"));
    }
    return span;
}

std::string configFileOf(const CommandLine& line) {
    return line.configFile.value_or(std::string(kConfigFileName));
}

// What a mode keeps of each conference, at most: the network change its place and its entry's
// change; the report its number, name and network as UTF-8 text (up to three bytes a glyph)
// and its share of one user's lines.
constexpr std::uint64_t kNetworkBytesPerConference = 256;
constexpr std::uint64_t kReportBytesPerConference = 640;
// The listing of the networks: each distinct name, its place and its count, and its line.
constexpr std::uint64_t kListingBytesPerConference = 512;

// The memory the run needs for what the files' lengths decide, checked before any of it is
// allocated, as start-up checks the screen's: what the mode keeps of each conference, and the
// settings record twice (as read, and as changed).
void requireRunMemory(const Board& board, std::uint64_t perConference) {
    const auto record = static_cast<std::uint64_t>(board.settingsLayout().recordLength());
    requireMemory(bytesFor(static_cast<std::uint64_t>(board.conferenceCount), perConference) +
                  bytesFor(record, 2));
}

// The board has no conference on the network: say which networks there are.
void complainNoSuchNetwork(const std::string& network, const BoardNetworks& networks) {
    std::string message = "no conference is on the network " + quoted(network);
    if (networks.names.empty()) {
        message += ": the board has no conferences";
    } else {
        message += "; the networks are ";
        for (std::size_t i = 0; i < networks.names.size(); ++i) {
            if (i > 0) message += ", ";
            message += quoted(networks.names[i]);
        }
    }
    complain(message);
}

}  // namespace

int runNetworkMode(const CommandLine& line) {
    catchTerminationSignals();
    ignoreWriteSignals(IgnoredWriteSignals::FileSizeAndPipe);
    Board board;
    NetworkBatch batch;
    batch.change = {line.turnOn, line.offset, line.grant};
    batch.dryRun = line.dryRun;
    BatchCounts counts;
    bool started = false;
    std::optional<ProgressBar> progress;
    int status = 0;
    // A stop signal that arrives while a record lock is awaited ends the run there, before that
    // user's record is read; so does one that arrives before any read of a file (the scan of
    // the conferences included), at the read. The progress bar goes on showing the time while
    // a lock is awaited.
    board.files.setLockWaitHook([&] {
        endIfTerminationRequested();
        if (progress) progress->update(counts.users);
    });
    try {
        openBoard(board, configFileOf(line));
        requireRunMemory(board, kNetworkBytesPerConference);
        const auto users = usersToRun(line, board.userCount);
        if (!users) return kNotOnBoardStatus;
        batch.users = *users;
        started = true;
        BoardNetworks networks = scanNetworks(board, line.network);
        if (networks.members.empty()) {
            complainNoSuchNetwork(line.network, networks);
            return kNotOnBoardStatus;
        }
        batch.members = std::move(networks.members);
        progress.emplace(STDERR_FILENO, batch.users.count());
        runNetworkBatch(
            board, batch, counts, [] { return terminationSignal() != 0; },
            [&](const BatchCounts& done) { progress->update(done.users); });
    } catch (const ProgramEnd& end) {
        if (progress) progress->clear();
        // A normal end here is a stop signal heard at a read or while a lock was awaited.
        if (end.kind != ProgramEnd::Kind::Normal) {
            complain(failureMessage(end));
            status = kFailureStatus;
        }
    } catch (const std::bad_alloc&) {
        if (progress) progress->clear();
        complain(errorMessage(ErrorCode::OutOfMemory));
        status = kFailureStatus;
    }
    if (progress) progress->clear();
    if (started) {
        const std::string summary = batchSummary(counts, batch.users.count(), batch.dryRun) + "\n";
        if (!writeAll(STDOUT_FILENO, summary) && status == 0) {
            complain(std::string("standard output: ") + std::strerror(errno));
            status = kFailureStatus;
        }
    }
    if (terminationSignal() != 0) endBySignal(terminationSignal());
    return status;
}

int runReportMode(const CommandLine& line) {
    // A reader that goes away (the report piped into head) ends the report by SIGPIPE, as it
    // ends any other filter; nothing is written to the board, so nothing is cut short.
    ignoreWriteSignals(IgnoredWriteSignals::FileSizeOnly);
    Board board;
    bool outputFailed = false;
    int outputError = 0;
    try {
        openBoard(board, configFileOf(line));
        requireRunMemory(board, kReportBytesPerConference);
        const auto users = usersToRun(line, board.userCount);
        if (!users) return kNotOnBoardStatus;
        runSettingsReport(board, *users, [&](std::string_view piece) {
            if (writeAll(STDOUT_FILENO, piece)) return true;
            outputFailed = true;
            outputError = errno;
            return false;
        });
    } catch (const ProgramEnd& end) {
        complain(failureMessage(end));
        return kFailureStatus;
    } catch (const std::bad_alloc&) {
        complain(errorMessage(ErrorCode::OutOfMemory));
        return kFailureStatus;
    }
    if (outputFailed) {
        complain(std::string("standard output: ") + std::strerror(outputError));
        return kFailureStatus;
    }
    return 0;
}

int runNetworksMode(const CommandLine& line) {
    ignoreWriteSignals(IgnoredWriteSignals::FileSizeOnly);
    Board board;
    std::string listing;
    try {
        openBoard(board, configFileOf(line));
        requireRunMemory(board, kListingBytesPerConference);
        listing = networkListing(scanNetworks(board, std::string()));
    } catch (const ProgramEnd& end) {
        complain(failureMessage(end));
        return kFailureStatus;
    } catch (const std::bad_alloc&) {
        complain(errorMessage(ErrorCode::OutOfMemory));
        return kFailureStatus;
    }
    if (!writeAll(STDOUT_FILENO, listing)) {
        complain(std::string("standard output: ") + std::strerror(errno));
        return kFailureStatus;
    }
    return 0;
}

}  // namespace veldor
