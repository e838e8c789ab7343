#pragma once
// The answer rule shared by the operator's dialogs.

#include <string_view>

namespace veldor {

// True for an answer that reads yes: "Y" or "YES" in any letter case, compared whole.
bool answersYes(std::string_view answer);

}  // namespace veldor
