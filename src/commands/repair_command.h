#pragma once

#include "core/command_loop.h"

namespace veldor {

ReEntry repairCommand(Session& session);

}  // namespace veldor
