#pragma once
// The files the account screen shows, watched while a key is awaited, so that a change another
// program makes to them is drawn without a key pressed, and the schedule of the redraws those
// changes cause: the first change after a redraw is drawn once its writes settle, and never
// sooner than a least gap after the last redraw, so that a writer that never stops is drawn
// about ten times a second. A redraw that found the shown record kept locked is tried again.
//
// The watch is made at the first key wait that finds no key typed ahead: a run whose keys all
// wait already (a script, keys typed ahead) makes none. Letting go of an inotify instance costs
// the process some milliseconds at its end, while the kernel waits for whoever may still be
// reading its events. Until the watch is made, each redraw notes the files' stamps, so that a
// change between its reads and the making of the watch is not missed.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "session/session.h"
#include "system/file_stamp.h"
#include "system/file_watch.h"

namespace veldor {

class ShownFiles {
  public:
    explicit ShownFiles(const Session& session);

    // The key, or key::redraw() when the screen must be drawn again from the files: a shown
    // file may have changed since the last redraw read it, it is time to look at them again,
    // or the shown record was kept locked at the last redraw.
    Key waitForKeyOrChange(Console& console);

    // Before the files are read for a redraw: watched again (after a command that wrote), and
    // the events that came before the reads taken, since the reads show what they announced.
    void beforeReads();
    // After the reads: `settingsRead` false when the shown record was kept locked, and the
    // screen shows it as read without the lock or as last read. Such a record is read again
    // within a second or at the next change.
    void afterReads(bool settingsRead);

    // Before a command that writes USERS.SUP: no watch while it writes (FileWatch::pause).
    void beforeWrites() {
        if (watch_) watch_->pause();
    }

  private:
    using Clock = std::chrono::steady_clock;

    void noteChange();
    std::vector<FileStamp> stamps() const;

    std::vector<std::string> paths_;
    FileWatch::Reports reports_;
    std::optional<FileWatch> watch_;
    std::vector<FileStamp> stampsAtRead_;
    Clock::time_point lastRedraw_{};
    Clock::time_point lookAt_{};
    std::optional<Clock::time_point> redrawAt_;  // a redraw is due: a change, or a locked record
    bool changeNoted_ = false;
    // Until then the watch is not read: its last drain found only other files' events.
    std::optional<Clock::time_point> quietUntil_;
};

}  // namespace veldor
