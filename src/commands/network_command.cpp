#include "commands/network_command.h"

namespace veldor {

ReEntry networkCommand(Session&) { return ReEntry::Redraw; }

}  // namespace veldor
