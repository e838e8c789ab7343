#pragma once

#include "core/command_loop.h"

namespace veldor {

ReEntry networkCommand(Session& session);

}  // namespace veldor
