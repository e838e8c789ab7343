/*
 * Each turn replaces session.page with a neighbour computed from the page and conference count;
 * drawing is the caller's.
 */
#include "commands/page_commands.h"

#include "session/page_window.h"

namespace veldor {

ReEntry nextPageCommand(Session& session) {
    session.page = nextPage(session.page, session.conferenceCount);
    return ReEntry::Redraw;
}

ReEntry previousPageCommand(Session& session) {
    session.page = previousPage(session.page, session.conferenceCount);
    return ReEntry::Redraw;
}

}  // namespace veldor
