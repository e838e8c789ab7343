/*
 * Compares the whole answer in upper case, so "yep" is not a yes.
 */
#include "commands/dialog_values.h"

#include "text/values.h"

namespace veldor {

bool answersYes(std::string_view answer) {
    const std::string upper = upperCase(answer);
    return upper == "Y" || upper == "YES";
}

}  // namespace veldor
