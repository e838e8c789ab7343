#include "core/command_loop.h"

#include "board/open_board.h"
#include "console/keys.h"
#include "core/key_bindings.h"
#include "core/shown_files.h"
#include "screen/account_screen.h"

namespace veldor {
namespace {

// What the dispatch decided: a re-entry point, or back to the key wait with nothing redrawn.
struct Dispatch {
    bool redraw = false;
    ReEntry reEntry = ReEntry::Redraw;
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
// program keeps locked is drawn as last read. One that was kept locked at its last reading is
// tried once alone, so that the keys are not held up by a lock that has outlasted the wait once.
void showAccount(Session& session, ShownFiles& shown) {
    shown.beforeReads();
    refreshUserSettings(session, session.shownRecordInUse ? LockPatience::OneTry
                                                          : LockPatience::UpToLimit);
    shown.afterReads(!session.shownRecordInUse);
    drawAccountScreen(session, accountMenu());
}

}  // namespace

void reloadAccount(Session& session, ReEntry at) {
    if (at == ReEntry::FirstPageAndReload) session.page = firstPage(session.conferenceCount);
    // The pending changes go with the reload.
    loadUserSettings(session);
    drawAccountScreen(session, accountMenu());
}

void runCommandLoop(Session& session, ReEntry start) {
    ShownFiles shown(session);
    ReEntry reEntry = start;
    for (;;) {
        switch (reEntry) {
            case ReEntry::FirstPageAndReload:
            case ReEntry::ReloadAndRedraw:
                shown.beforeReads();
                reloadAccount(session, reEntry);
                shown.afterReads(!session.shownRecordInUse);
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
