#include "cli/script_modes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_journal.h"
#include "board/open_board.h"
#include "bulk/journal_undo.h"
#include "bulk/network_batch.h"
#include "bulk/network_listing.h"
#include "bulk/report_writer.h"
#include "bulk/settings_apply.h"
#include "cli/progress_bar.h"
#include "system/memory_bound.h"
#include "system/numbered_files.h"
#include "system/open_file_holders.h"
#include "system/program_end.h"
#include "system/signals.h"
#include "system/standard_descriptors.h"
#include "text/cp437.h"
#include "text/failure_line.h"
#include "text/holders_warning.h"
#include "text/shell_quote.h"

namespace veldor {

namespace {

constexpr int kNotOnBoardStatus = 2;

// A name from the board, quoted, as the screen would show it.
std::string quoted(std::string_view name) {
    std::string text = "'";
    cp437::appendGlyphsUtf8(text, name);
    return text + "'";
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

// What the journal has to say once the run is done: the changes it dropped for its bound.
void tellJournalNotes(Board& board) {
    if (!board.journal) return;
    for (const std::string& note : board.journal->takeNotes()) complain(note);
}

// The users --users names as a filter of the journal's users.
UserSpanFilter userFilterOf(const CommandLine& line) {
    UserSpanFilter filter;
    if (line.users) {
        filter.first = line.users->first;
        if (line.users->last) filter.last = *line.users->last;
    }
    return filter;
}

// The journal's damage, said on standard error: where it is and that what lies after is not
// used.
void complainOfDamage(const JournalPlace& place, const JournalContents& contents) {
    if (!contents.damage) return;
    complain(shownFileName(place.path) + ": damaged at byte " +
             std::to_string(contents.damage->offset) + " (" + contents.damage->what +
             "); the changes before it stand, nothing after it is used");
}

// What a mode keeps of each conference, at most: the network change its place and its entry's
// change; the report its number, name and network as UTF-8 text (up to three bytes a glyph)
// and its share of one user's lines.
constexpr std::uint64_t kNetworkBytesPerConference = 256;
constexpr std::uint64_t kReportBytesPerConference = 640;
// --apply keeps each conference's name as the report writes it, to check the file's against.
constexpr std::uint64_t kApplyBytesPerConference = 256;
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

// Runs `step` and answers its status; a failure it meets is said on standard error and makes
// the status kFailureStatus.
int reportingFailures(const std::function<int()>& step) {
    try {
        return step();
    } catch (const ProgramEnd& end) {
        complainOf(end);
    } catch (const std::bad_alloc&) {
        complain(errorMessage(ErrorCode::OutOfMemory));
    }
    return kFailureStatus;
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

// What a mode that changes the board runs once the board is open: the users it goes over, for
// the progress bar and the summary, and the pass itself.
class ChangePass {
  public:
    using Run = std::function<void(BatchCounts& counts, BatchObserver& observer)>;

    // The users are known: from here on the run ends with its summary line, whatever ends it.
    void usersKnown(std::int64_t totalUsers, bool dryRun) {
        totalUsers_ = totalUsers;
        dryRun_ = dryRun;
        summaryDue_ = true;
    }
    void setRun(Run run) { run_ = std::move(run); }

    // The summary of a mode that counts what it did otherwise than in entries (--undo).
    void setSummary(std::function<std::string(const BatchCounts&)> summary) {
        summary_ = std::move(summary);
    }

    std::int64_t totalUsers() const { return totalUsers_; }
    bool dryRun() const { return dryRun_; }
    bool summaryDue() const { return summaryDue_; }
    std::string summary(const BatchCounts& counts) const {
        if (summary_) return summary_(counts);
        return batchSummary(counts, totalUsers_, dryRun_) + "\n";
    }
    void run(BatchCounts& counts, BatchObserver& observer) const { run_(counts, observer); }

  private:
    std::int64_t totalUsers_ = 0;
    bool dryRun_ = false;
    bool summaryDue_ = false;
    Run run_;
    std::function<std::string(const BatchCounts&)> summary_;
};

// The pass as the command line shows it: stopped by a stop signal, the progress bar moved
// after each user, and a user skipped for its lock named on standard error as it is met.
class ProgressObserver final : public BatchObserver {
  public:
    explicit ProgressObserver(ProgressBar& progress) : progress_(progress) {}

    void passOpened() override { opened_ = true; }
    bool opened() const { return opened_; }
    bool stopRequested() override { return terminationSignal() != 0; }
    void userSkipped(std::int64_t user) override {
        progress_.clear();
        complain("user " + std::to_string(user) +
                 ": record kept locked by another program; skipped");
    }
    void userDone(const BatchCounts& counts) override { progress_.update(counts.users); }

  private:
    ProgressBar& progress_;
    bool opened_ = false;
};

// Before a pass that writes: the other programs that hold USERS.SUP open, named on standard
// error, since one that keeps a caller's record in memory may write it back over the change.
// The run goes on.
void warnOfHolders(const Board& board, const ChangePass& pass) {
    if (pass.dryRun() || pass.totalUsers() == 0) return;
    const std::vector<FileHolder> holders = processesHoldingOpen(board.boardFiles.settings);
    if (!holders.empty()) complain(holdersWarning(holders, board.boardFiles.settings));
}

// The frame of --network and --apply: the stop signals caught, the board opened, `prepare`
// (which answers a status to end with at once, or fills in the pass), the holders of USERS.SUP
// named, the pass with its progress bar, and the summary once the pass's users are known. A
// failure before USERS.SUP is open for the pass (a file that may not be written, a name that two
// files match) refuses the run: no user was looked at, and no summary says the run went over
// none of them.
int runChangeMode(const CommandLine& line, std::uint64_t perConference,
                  const std::function<std::optional<int>(Board&, ChangePass&)>& prepare) {
    catchTerminationSignals();
    ignoreWriteSignals(IgnoredWriteSignals::FileSizeAndPipe);
    Board board;
    ChangePass pass;
    BatchCounts counts;
    std::optional<ProgressBar> progress;
    std::optional<ProgressObserver> observer;
    int status = 0;
    bool refused = false;  // a failure before the pass had USERS.SUP open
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
        requireRunMemory(board, perConference);
        // Every write of the run goes through the journal first, as one change.
        useJournal(board, journalChoiceOf(line));
        if (board.journal) board.journal->setMode(line.asGiven);
        if (const auto ended = prepare(board, pass)) return *ended;
        warnOfHolders(board, pass);
        progress.emplace(STDERR_FILENO, pass.totalUsers());
        observer.emplace(*progress);
        pass.run(counts, *observer);
    } catch (const ProgramEnd& end) {
        if (progress) progress->clear();
        // A normal end here is a stop signal heard at a read or while a lock was awaited.
        if (counts.notOnDisk) {
            // The writes went to the file, but the disk did not take them: no summary says the
            // run did what it wrote (below).
            complain(failureMessage(end) + "; " + std::to_string(counts.written) +
                     (counts.written == 1 ? " user" : " users") +
                     " written, not known to be on the disk");
            status = kFailureStatus;
        } else if (counts.dropped > 0) {
            // Changes were counted that were never written: no summary counts them.
            complainOf(end);
            complain(counts.written == 0 ? std::string("stopped before USERS.SUP was written")
                                         : "stopped after " + std::to_string(counts.written) +
                                               (counts.written == 1 ? " user was" : " users were") +
                                               " written");
            status = kFailureStatus;
        } else if (end.kind != ProgramEnd::Kind::Normal) {
            complainOf(end);
            status = kFailureStatus;
            if (!observer || !observer->opened()) refused = true;
        }
    } catch (const std::bad_alloc&) {
        if (progress) progress->clear();
        complain(errorMessage(ErrorCode::OutOfMemory));
        status = kFailureStatus;
    }
    if (progress) progress->clear();
    tellJournalNotes(board);
    if (counts.skipped > 0) status = kFailureStatus;
    if (pass.summaryDue() && !counts.notOnDisk && counts.dropped == 0 && !refused) {
        if (!writeAll(STDOUT_FILENO, pass.summary(counts)) && status == 0) {
            complain(std::string("standard output: ") + std::strerror(errno));
            status = kFailureStatus;
        }
    }
    if (terminationSignal() != 0) endBySignal(terminationSignal());
    return status;
}

// A file descriptor closed when the run is done with it.
class OpenedText {
  public:
    OpenedText() = default;
    explicit OpenedText(int descriptor) : descriptor_(descriptor) {}
    ~OpenedText() {
        if (descriptor_ > STDERR_FILENO) ::close(descriptor_);
    }
    OpenedText(const OpenedText&) = delete;
    OpenedText& operator=(const OpenedText&) = delete;
    int descriptor() const { return descriptor_; }

  private:
    int descriptor_ = -1;
};

// Opens --apply's FILE for reading: standard input for "-", else a regular file, opened without
// waiting (a FIFO or a device would hold the run, or never end). Nothing when it is refused,
// after saying why. veldor runs as the board's user, who often may not read a file of the
// operator's own; the shell, which runs as the operator, can open it as standard input.
std::optional<int> openSettingsText(const std::string& file) {
    if (file == "-") return STDIN_FILENO;
    try {
        return openRegularFileForReading(file);
    } catch (const ProgramEnd& end) {
        complain(failureMessage(end));
        if (::faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES) {
            const std::string name = shellQuoted(file);
            complain("the user veldor runs as may not read " + name +
                     "; give it on standard input, which your own shell opens: --apply - < " +
                     name);
        }
        return std::nullopt;
    }
}

// The faults of a settings text, one a line as "FILE:LINE: what", the first kFaultLimit.
void complainOfFaults(const std::string& file, const std::vector<TextFault>& faults) {
    std::string text;
    for (std::size_t i = 0; i < faults.size() && i < kFaultLimit; ++i) {
        text.append(file);
        if (faults[i].line > 0) text.append(":").append(std::to_string(faults[i].line));
        text.append(": ").append(faults[i].message).append("\n");
    }
    if (faults.size() > kFaultLimit) {
        text.append("veldor: ").append(file).append(": more faults, not shown\n");
    }
    text.append("veldor: ").append(file).append(": nothing written\n");
    writeAll(STDERR_FILENO, text);
}

}  // namespace

JournalChoice journalChoiceOf(const CommandLine& line) {
    JournalChoice choice;
    choice.none = line.noJournal;
    choice.path = line.journalFile;
    if (line.journalSize) choice.sizeBound = *line.journalSize;
    return choice;
}

int runNetworkMode(const CommandLine& line) {
    NetworkBatch batch;
    batch.change = {line.turnOn, line.offset, line.grant, line.keepRead};
    batch.dryRun = line.dryRun;
    batch.skipLocked = line.skipLocked;
    return runChangeMode(line, kNetworkBytesPerConference, [&](Board& board, ChangePass& pass) {
        const auto users = usersToRun(line, board.userCount);
        if (!users) return std::optional<int>(kNotOnBoardStatus);
        batch.users = *users;
        // A stop signal during the scan of the conferences ends the run with its summary.
        pass.usersKnown(batch.users.count(), batch.dryRun);
        BoardNetworks networks = scanNetworks(board, line.network);
        if (networks.members.empty()) {
            complainNoSuchNetwork(line.network, networks);
            return std::optional<int>(kNotOnBoardStatus);
        }
        batch.members = std::move(networks.members);
        pass.setRun([&](BatchCounts& counts, BatchObserver& observer) {
            runNetworkBatch(board, batch, counts, observer);
        });
        return std::optional<int>();
    });
}

int runApplyMode(const CommandLine& line) {
    const auto descriptor = openSettingsText(line.applyFile);
    if (!descriptor) return kFailureStatus;
    const OpenedText opened(*descriptor);
    const std::string shownName =
        line.applyFile == "-" ? std::string("standard input") : shownFileName(line.applyFile);
    std::optional<SettingsText> text;
    SettingsApply apply;
    apply.dryRun = line.dryRun;
    apply.skipLocked = line.skipLocked;
    return runChangeMode(line, kApplyBytesPerConference, [&](Board& board, ChangePass& pass) {
        const auto users = usersToRun(line, board.userCount);
        if (!users) return std::optional<int>(kNotOnBoardStatus);
        text.emplace(boardForText(board), memoryBound());
        readSettingsText(opened.descriptor(), line.applyFile, *text);
        if (!text->faults().empty()) {
            complainOfFaults(shownName, text->faults());
            return std::optional<int>(kNotOnBoardStatus);
        }
        apply.conferenceCount = board.conferenceCount;
        apply.changes = changesOfUsers(text->changes(), board.conferenceCount, *users);
        pass.usersKnown(usersIn(apply.changes, board.conferenceCount), apply.dryRun);
        pass.setRun([&](BatchCounts& counts, BatchObserver& observer) {
            runSettingsApply(board, apply, counts, observer);
        });
        return std::optional<int>();
    });
}

int runReportMode(const CommandLine& line) {
    // A reader that goes away (the report piped into head) ends the report by SIGPIPE, as it
    // ends any other filter; nothing is written to the board, so nothing is cut short.
    ignoreWriteSignals(IgnoredWriteSignals::FileSizeOnly);
    Board board;
    bool outputFailed = false;
    int outputError = 0;
    const int status = reportingFailures([&] {
        openBoard(board, configFileOf(line));
        requireRunMemory(board, kReportBytesPerConference);
        const auto users = usersToRun(line, board.userCount);
        if (!users) return kNotOnBoardStatus;
        std::optional<std::string> network;
        if (line.networkGiven) network = line.network;
        const SettingsReport report(board, network);
        if (network && report.conferenceCount() == 0) {
            complainNoSuchNetwork(*network, scanNetworks(board, *network));
            return kNotOnBoardStatus;
        }
        runSettingsReport(board, report, *users, [&](std::string_view piece) {
            if (writeAll(STDOUT_FILENO, piece)) return true;
            outputFailed = true;
            outputError = errno;
            return false;
        });
        return 0;
    });
    if (status != 0) return status;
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
    const int status = reportingFailures([&] {
        openBoard(board, configFileOf(line));
        requireRunMemory(board, kListingBytesPerConference);
        listing = networkListing(scanNetworks(board, std::string()));
        return 0;
    });
    if (status != 0) return status;
    if (!writeAll(STDOUT_FILENO, listing)) {
        complain(std::string("standard output: ") + std::strerror(errno));
        return kFailureStatus;
    }
    return 0;
}

int runHistoryMode(const CommandLine& line) {
    ignoreWriteSignals(IgnoredWriteSignals::FileSizeOnly);
    Board board;
    bool damaged = false;
    int outputError = 0;
    const int status = reportingFailures([&] {
        openBoard(board, configFileOf(line));
        const JournalPlace place = journalPlace(board, journalChoiceOf(line));
        const JournalContents contents = readJournalFile(board.files, place);
        const UserSpanFilter users = userFilterOf(line);
        const auto write = [&](std::string_view text) {
            if (writeAll(STDOUT_FILENO, text)) return true;
            outputError = errno;
            return false;
        };
        damaged = contents.damage.has_value();
        if (line.historyChange) {
            const JournalChange* change = contents.change(*line.historyChange);
            if (!change) {
                complainOfDamage(place, contents);
                complain("no change " + std::to_string(*line.historyChange) + " in the journal " +
                         shownFileName(place.path));
                return kNotOnBoardStatus;
            }
            if (write(kChangeFieldsHeader)) writeChangeFields(contents, *change, users, write);
        } else {
            std::string text;
            for (auto it = contents.changes.rbegin(); it != contents.changes.rend(); ++it) {
                const ChangeReach reach = reachOf(contents, *it, users);
                if (reach.users > 0 || !line.users) text += historyLine(*it, reach);
            }
            if (contents.board && contents.board->lowestKept > 1) {
                text += "(changes before " + std::to_string(contents.board->lowestKept) +
                        " were dropped to keep the journal within its size)\n";
            }
            write(text);
        }
        complainOfDamage(place, contents);
        return 0;
    });
    if (status != 0) return status;
    if (outputError != 0) {
        complain(std::string("standard output: ") + std::strerror(outputError));
        return kFailureStatus;
    }
    return damaged ? kFailureStatus : 0;
}

int runUndoMode(const CommandLine& line) {
    JournalContents contents;
    JournalUndo undo;
    UndoResult result;
    undo.users = userFilterOf(line);
    undo.dryRun = line.dryRun;
    return runChangeMode(line, kNetworkBytesPerConference, [&](Board& board, ChangePass& pass) {
        const JournalPlace place = journalPlace(board, journalChoiceOf(line));
        contents = readJournalFile(board.files, place);
        complainOfDamage(place, contents);
        undo.contents = &contents;
        undo.change = contents.change(line.undoChange);
        if (!undo.change) {
            complain("no change " + std::to_string(line.undoChange) + " in the journal " +
                     shownFileName(place.path));
            return std::optional<int>(kNotOnBoardStatus);
        }
        if (const auto refusal = undoRefusal(board, *undo.change)) {
            complain(*refusal);
            return std::optional<int>(kNotOnBoardStatus);
        }
        pass.usersKnown(static_cast<std::int64_t>(usersOfChange(*undo.change, undo.users).size()),
                        undo.dryRun);
        pass.setSummary([&](const BatchCounts&) {
            std::string text = undoSummary(line.undoChange, result.counts, undo.dryRun) + "\n";
            for (const MovedField& field : result.moved) text += "  " + movedFieldLine(field) + "\n";
            if (result.counts.moved > static_cast<std::int64_t>(result.moved.size())) {
                text += "  and " +
                        std::to_string(result.counts.moved -
                                       static_cast<std::int64_t>(result.moved.size())) +
                        " more\n";
            }
            return text;
        });
        pass.setRun([&](BatchCounts& counts, BatchObserver& observer) {
            runJournalUndo(board, undo, result, counts, observer);
        });
        return std::optional<int>();
    });
}

}  // namespace veldor
