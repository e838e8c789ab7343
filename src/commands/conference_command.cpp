#include "commands/conference_command.h"

namespace veldor {

ReEntry conferenceCommand(Session&) { return ReEntry::Redraw; }

}  // namespace veldor
