#include "commands/user_selection.h"

namespace veldor {

ReEntry gotoUserCommand(Session&) { return ReEntry::Redraw; }
ReEntry searchUserCommand(Session&) { return ReEntry::Redraw; }
ReEntry nextUserCommand(Session&) { return ReEntry::Redraw; }
ReEntry previousUserCommand(Session&) { return ReEntry::Redraw; }

}  // namespace veldor
