#include "core/command_loop.h"

#include <sys/stat.h>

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
                 session.boardFiles.conferences} {}

    // The key, or key::redraw() when the screen must be drawn again from the files: a shown
    // file may have changed since the last redraw read it.
    Key waitForKeyOrChange(Console& console) {
        for (;;) {
            console.safePoint();
            if (!watch_) {
                const Key key = console.pollKey();
                if (key.isKey()) return key;
                watch_.emplace(paths_);
                if (stamps() != stampsAtRead_) return key::redraw();
                continue;
            }
            const Key key = console.waitKey({watch_->descriptor(), watch_->lookInterval()});
            if (key.isKey()) return key;
            if (watch_->drain() || watch_->lookInterval().count() >= 0) return key::redraw();
        }
    }

    // Before the files are read for a redraw: watched again (after a command that wrote), and
    // the events that came before the reads taken, since the reads show what they announced.
    void beforeReads() {
        if (!watch_) {
            stampsAtRead_ = stamps();
            return;
        }
        watch_->resume();
        watch_->drain();
    }
    // Before a command that writes USERS.SUP: no watch while it writes (FileWatch::pause).
    void beforeWrites() {
        if (watch_) watch_->pause();
    }

  private:
    std::vector<FileStamp> stamps() const {
        std::vector<FileStamp> all;
        for (const std::string& path : paths_) all.push_back(stampOf(path));
        return all;
    }

    std::vector<std::string> paths_;
    std::optional<FileWatch> watch_;
    std::vector<FileStamp> stampsAtRead_;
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
// the operator's pending changes over it, and the host records read again.
void showAccount(Session& session, ShownFiles& shown) {
    shown.beforeReads();
    refreshUserSettings(session);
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
            next = dispatch(session, shown, key);
        }
        reEntry = next.reEntry;
    }
}

}  // namespace veldor
