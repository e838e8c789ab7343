#include "core/command_loop.h"

#include <string>

#include "commands/conference_command.h"
#include "commands/network_command.h"
#include "commands/repair_command.h"
#include "commands/user_selection.h"
#include "console/keys.h"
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

std::string waitForKey(Console& console) {
    for (;;) {
        console.safePoint();
        std::string key = console.waitKey();
        if (!key.empty()) return key;
    }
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

}  // namespace

void runCommandLoop(Session& session, ReEntry start) {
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
                loadUserSettings(session);
                [[fallthrough]];
            case ReEntry::Redraw:
                drawAccountScreen(session);
                break;
        }
        Dispatch next;
        while (!next.redraw) next = dispatch(session, waitForKey(session.console));
        reEntry = next.reEntry;
    }
}

}  // namespace veldor
