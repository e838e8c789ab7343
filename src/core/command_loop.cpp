#include "core/command_loop.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "board/open_board.h"
#include "console/keys.h"
#include "core/key_bindings.h"
#include "screen/account_screen.h"
#include "system/file_watch.h"

namespace veldor {
namespace {

// What the dispatch decided: a re-entry point, or back to the key wait with nothing redrawn.
struct Dispatch {
    bool redraw = false;
    ReEntry reEntry = ReEntry::Redraw;
};

// What stat tells of a file that a change to it changes.
struct FileStamp {
    bool there = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const FileStamp& other) const {
        return there == other.there && device == other.device && inode == other.inode &&
               size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileStamp stampOf(const std::string& path) {
    struct stat status {};
    FileStamp stamp;
    if (::stat(path.c_str(), &status) != 0) return stamp;
    stamp = {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    return stamp;
}

using Clock = std::chrono::steady_clock;

// Redraws that file changes cause are coalesced. The first change after a redraw is drawn this
// long after it was seen, so that the several writes of one record come to one redraw...
constexpr auto kSettle = std::chrono::milliseconds(20);
// ...and never sooner than this after the last redraw, so that a writer that never stops is
// drawn about ten times a second. Whatever changes meanwhile is read by that one redraw.
constexpr auto kLeastGap = std::chrono::milliseconds(100);
// A redraw that found the shown record kept locked tries again this soon, or at the next change.
constexpr auto kLockedRetry = std::chrono::seconds(1);

std::chrono::milliseconds millisecondsUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(when - now);
}

// The files the account screen shows, watched while a key is awaited, so that a change another
// program makes to them appears without a key pressed. The watch is made at the first key wait
// that finds no key typed ahead: a run whose keys all wait already (a script, keys typed ahead)
// makes none. Letting go of an inotify instance costs the process some milliseconds at its end,
// while the kernel waits for whoever may still be reading its events. Until the watch is made,
// each redraw notes the files' stamps, so that a change between its reads and the making of
// the watch is not missed.
class ShownFiles {
  public:
    explicit ShownFiles(const Session& session)
        : paths_{session.boardFiles.settings, session.boardFiles.users,
                 session.boardFiles.conferences},
          reports_(session.filesReportChanges ? FileWatch::Reports::AsTheFileSystemSays
                                              : FileWatch::Reports::Never) {}

    // The key, or key::redraw() when the screen must be drawn again from the files: a shown
    // file may have changed since the last redraw read it, it is time to look at them again,
    // or the shown record was kept locked at the last redraw.
    Key waitForKeyOrChange(Console& console) {
        for (;;) {
            console.safePoint();
            if (!watch_) {
                const Key key = console.pollKey();
                if (key.isKey()) return key;
                watch_.emplace(paths_, reports_);
                if (watch_->lookInterval().count() >= 0) {
                    lookAt_ = Clock::now() + watch_->lookInterval();
                }
                if (stamps() != stampsAtRead_) noteChange();
                continue;
            }
            const Clock::time_point now = Clock::now();
            if (redrawAt_ && now >= *redrawAt_) return key::redraw();
            std::optional<Clock::time_point> until = redrawAt_;
            const bool looks = !changeNoted_ && watch_->lookInterval().count() >= 0;
            if (looks && (!until || lookAt_ < *until)) until = lookAt_;
            // Once a change is noted, the events after it are left waiting: the redraw reads what
            // they announce and drains them first. So a writer that never stops wakes the wait
            // once for each redraw, not once for each write.
            WakeUp wake{changeNoted_ ? -1 : watch_->descriptor(), std::chrono::milliseconds(-1)};
            if (until) wake.after = millisecondsUntil(*until, now);
            const Key key = console.waitKey(wake);
            if (key.isKey()) return key;
            if (changeNoted_) continue;
            if (watch_->drain()) {
                noteChange();
            } else if (looks && Clock::now() >= lookAt_) {
                return key::redraw();  // the look where changes are not reported
            }
        }
    }

    // Before the files are read for a redraw: watched again (after a command that wrote), and
    // the events that came before the reads taken, since the reads show what they announced.
    void beforeReads() {
        if (!watch_) {
            stampsAtRead_ = stamps();
        } else {
            watch_->resume();
            watch_->drain();
        }
    }
    // After the reads: `settingsRead` false when the shown record was kept locked, and the
    // screen shows the settings as last read. Such a record is tried again within a second or
    // at the next change, each time with one try alone, so that the keys are not held up by a
    // lock that has already outlasted the wait once.
    void afterReads(bool settingsRead) {
        const Clock::time_point now = Clock::now();
        lastRedraw_ = now;
        changeNoted_ = false;
        redrawAt_.reset();
        if (watch_ && watch_->lookInterval().count() >= 0) lookAt_ = now + watch_->lookInterval();
        settingsLocked_ = !settingsRead;
        if (settingsLocked_) redrawAt_ = now + kLockedRetry;
    }
    LockPatience settingsPatience() const {
        return settingsLocked_ ? LockPatience::OneTry : LockPatience::UpToLimit;
    }

    // Before a command that writes USERS.SUP: no watch while it writes (FileWatch::pause).
    void beforeWrites() {
        if (watch_) watch_->pause();
    }

  private:
    void noteChange() {
        const Clock::time_point at = std::max(Clock::now() + kSettle, lastRedraw_ + kLeastGap);
        if (!redrawAt_ || at < *redrawAt_) redrawAt_ = at;
        changeNoted_ = true;
    }

    std::vector<FileStamp> stamps() const {
        std::vector<FileStamp> all;
        for (const std::string& path : paths_) all.push_back(stampOf(path));
        return all;
    }

    std::vector<std::string> paths_;
    FileWatch::Reports reports_;
    std::optional<FileWatch> watch_;
    std::vector<FileStamp> stampsAtRead_;
    Clock::time_point lastRedraw_{};
    Clock::time_point lookAt_{};
    std::optional<Clock::time_point> redrawAt_;  // a redraw is due: a change, or a locked record
    bool changeNoted_ = false;
    bool settingsLocked_ = false;
};

// The commands that write USERS.SUP run without the watch; each ends in a redraw, which
// watches the files again before it reads them.
Dispatch dispatch(Session& session, ShownFiles& shown, Key key) {
    const KeyBinding* binding = bindingFor(key);
    if (binding == nullptr) return {};
    if (binding->writes == Writes::Settings) {
        // USERS.SUP found again by its name: a second file of the same name in another letter
        // case, made since start-up, is refused before the command asks anything.
        recheckBoardFiles(session);
        shown.beforeWrites();
    }
    return {true, binding->command(session)};
}

// Draws the account screen afresh: the current user's record as the file holds it now, with
// the operator's pending changes over it, and the host records read again. A record another
// program keeps locked is drawn as last read.
void showAccount(Session& session, ShownFiles& shown) {
    shown.beforeReads();
    shown.afterReads(refreshUserSettings(session, shown.settingsPatience()));
    drawAccountScreen(session, accountMenu());
}

}  // namespace

void runCommandLoop(Session& session, ReEntry start) {
    ShownFiles shown(session);
    ReEntry reEntry = start;
    for (;;) {
        switch (reEntry) {
            case ReEntry::FirstPageAndReload:
                session.page = firstPage(session.conferenceCount);
                [[fallthrough]];
            case ReEntry::ReloadAndRedraw:
                // The pending changes go with the reload.
                shown.beforeReads();
                loadUserSettings(session);
                shown.afterReads(true);
                drawAccountScreen(session, accountMenu());
                break;
            case ReEntry::Redraw:
                showAccount(session, shown);
                break;
        }
        Dispatch next;
        while (!next.redraw) {
            const Key key = shown.waitForKeyOrChange(session.console);
            if (key.kind == Key::Kind::Redraw) {
                // Drawn again in the model; the terminal is sent only the cells that changed.
                showAccount(session, shown);
                continue;
            }
            // The message line is read: it goes at the next key.
            if (!session.messageLine.empty()) clearMessageLine(session);
            next = dispatch(session, shown, key);
        }
        reEntry = next.reEntry;
    }
}

}  // namespace veldor
