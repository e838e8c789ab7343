#include "core/shown_files.h"

#include <algorithm>

namespace veldor {
namespace {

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

}  // namespace

ShownFiles::ShownFiles(const Session& session)
    : paths_{session.boardFiles.settings, session.boardFiles.users,
             session.boardFiles.conferences},
      reports_(session.filesReportChanges ? FileWatch::Reports::AsTheFileSystemSays
                                          : FileWatch::Reports::Never) {}

Key ShownFiles::waitForKeyOrChange(Console& console) {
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
        // once for each redraw, not once for each write. Events of other files in the
        // watched directories are left waiting in the same way for a while after each drain
        // that found nothing of the shown files, so that another program's storm of them
        // (tens of thousands a second) wakes the wait about ten times a second.
        const bool quiet = quietUntil_ && now < *quietUntil_;
        if (quiet && (!until || *quietUntil_ < *until)) until = quietUntil_;
        WakeUp wake{changeNoted_ || quiet ? -1 : watch_->descriptor(),
                    std::chrono::milliseconds(-1)};
        if (until) wake.after = millisecondsUntil(*until, now);
        const Key key = console.waitKey(wake);
        if (key.isKey()) return key;
        if (changeNoted_ || (quiet && Clock::now() < *quietUntil_)) continue;
        if (watch_->drain()) {
            noteChange();
            quietUntil_.reset();
        } else {
            quietUntil_ = Clock::now() + kLeastGap;
            if (looks && Clock::now() >= lookAt_) {
                return key::redraw();  // the look where changes are not reported
            }
        }
    }
}

void ShownFiles::beforeReads() {
    if (!watch_) {
        stampsAtRead_ = stamps();
    } else {
        watch_->resume();
        watch_->drain();
    }
}

void ShownFiles::afterReads(bool settingsRead) {
    const Clock::time_point now = Clock::now();
    lastRedraw_ = now;
    changeNoted_ = false;
    redrawAt_.reset();
    if (watch_ && watch_->lookInterval().count() >= 0) lookAt_ = now + watch_->lookInterval();
    if (!settingsRead) redrawAt_ = now + kLockedRetry;
}

void ShownFiles::noteChange() {
    const Clock::time_point at = std::max(Clock::now() + kSettle, lastRedraw_ + kLeastGap);
    if (!redrawAt_ || at < *redrawAt_) redrawAt_ = at;
    changeNoted_ = true;
}

std::vector<FileStamp> ShownFiles::stamps() const {
    std::vector<FileStamp> all;
    for (const std::string& path : paths_) all.push_back(stampOf(path));
    return all;
}

}  // namespace veldor
