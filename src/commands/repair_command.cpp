#include "commands/repair_command.h"

namespace veldor {

ReEntry repairCommand(Session&) { return ReEntry::Redraw; }

}  // namespace veldor
