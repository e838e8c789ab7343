#include "core/command_loop.h"

#include <string>

#include "commands/conference_command.h"
#include "commands/network_command.h"
#include "commands/repair_command.h"
#include "commands/user_selection.h"
#include "console/keys.h"
#include "system/file_watch.h"
#include "system/program_end.h"
#include "text/values.h"
#include "screen/account_screen.h"

namespace veldor {
namespace {

// What the dispatch decided: a re-entry point, or back to the key wait with nothing redrawn.
struct Dispatch {
    bool redraw = false;
    ReEntry reEntry = ReEntry::Redraw;
};

// The key, or "" when the wait ended because a shown file may have changed.
std::string waitForKeyOrChange(Console& console, const FileWatch& watch) {
    console.safePoint();
    return console.waitKey({watch.descriptor(), watch.lookInterval()});
}

[[noreturn]] void quit(Session& session) {
    session.console.placeCursor(24, 1);
    endProgram();
}

Dispatch dispatch(Session& session, const std::string& key) {
    const auto to = [](ReEntry reEntry) { return Dispatch{true, reEntry}; };
    const std::string letter = upperCase(key);
    if (letter == "Q") quit(session);
    if (letter == "C") return to(conferenceCommand(session));
    if (letter == "G") return to(gotoUserCommand(session));
    if (letter == "S") return to(searchUserCommand(session));
    if (letter == "R") return to(repairCommand(session));
    if (letter == "N") return to(networkCommand(session));
    if (key == key::extended(key::kRight)) {
        session.page = nextPage(session.page, session.conferenceCount);
        return to(ReEntry::Redraw);
    }
    if (key == key::extended(key::kLeft)) {
        session.page = previousPage(session.page, session.conferenceCount);
        return to(ReEntry::Redraw);
    }
    if (key == key::extended(key::kDown)) return to(nextUserCommand(session));
    if (key == key::extended(key::kUp)) return to(previousUserCommand(session));
    return {};
}

// Draws the account screen afresh: the current user's record as the file holds it now, with
// the operator's pending changes over it, and the host records read again. Events that came
// before the reads are taken first: the reads show what they announced.
void showAccount(Session& session, FileWatch& watch) {
    watch.resume();
    watch.drain();
    session.rowCounter = 0;
    refreshUserSettings(session);
    drawAccountScreen(session);
}

}  // namespace

void runCommandLoop(Session& session, ReEntry start) {
    // The files the account screen shows, watched while a key is awaited: a change another
    // program makes to them appears without a key pressed.
    FileWatch watch({session.boardFiles.settings, session.boardFiles.users,
                     session.boardFiles.conferences});
    ReEntry reEntry = start;
    for (;;) {
        // Every way into a re-entry point starts the next redraw's rows from the top, whatever
        // the command left behind.
        session.rowCounter = 0;
        switch (reEntry) {
            case ReEntry::FirstPageAndReload:
                session.page = firstPage(session.conferenceCount);
                [[fallthrough]];
            case ReEntry::ReloadAndRedraw:
                // The pending changes go with the reload.
                watch.resume();
                watch.drain();
                loadUserSettings(session);
                drawAccountScreen(session);
                break;
            case ReEntry::Redraw:
                showAccount(session, watch);
                break;
        }
        Dispatch next;
        while (!next.redraw) {
            const std::string key = waitForKeyOrChange(session.console, watch);
            if (!key.empty()) {
                // The commands that write USERS.SUP run without the watch on the files (pause
                // says why); each ends in a redraw, which watches them again before it reads.
                const std::string letter = upperCase(key);
                if (letter == "C" || letter == "R" || letter == "N") watch.pause();
                next = dispatch(session, key);
            } else if (watch.drain() || watch.lookInterval().count() >= 0) {
                // Drawn again in the model; the terminal is sent only the cells that changed.
                showAccount(session, watch);
            }
        }
        reEntry = next.reEntry;
    }
}

}  // namespace veldor
