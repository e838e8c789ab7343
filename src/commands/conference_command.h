#pragma once

#include "core/command_loop.h"

namespace veldor {

ReEntry conferenceCommand(Session& session);

}  // namespace veldor
