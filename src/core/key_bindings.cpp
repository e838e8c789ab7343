/*
 * Ties each account screen key to its command and menu item in a table fixed at compile time. The
 * command loop looks a key up with bindingFor and calls the command found, whose return value
 * picks the next re-entry point; the menu is copied from the same rows.
 */
#include "core/key_bindings.h"

#include <array>
#include <iterator>

#include "commands/conference_command.h"
#include "commands/network_command.h"
#include "commands/page_commands.h"
#include "commands/quit_command.h"
#include "commands/repair_command.h"
#include "commands/user_selection.h"
#include "text/values.h"

namespace veldor {
namespace {

// The code page 437 arrows the menu shows for the arrow keys.
constexpr char kRightArrow = 26;
constexpr char kLeftArrow = 27;
constexpr char kDownArrow = 25;
constexpr char kUpArrow = 24;

// Letters must stand here in upper case, since bindingFor folds the typed key before comparing; a
// lower-case row would never match. A command that writes USERS.SUP needs Writes::Settings, or
// dispatch leaves the file watch running during it.
constexpr KeyBinding kBindings[] = {
    {key::extended(key::kRight), {kRightArrow, "] Next Page"}, nextPageCommand, Writes::Nothing},
    {key::extended(key::kLeft),
     {kLeftArrow, "] Previous Page"},
     previousPageCommand,
     Writes::Nothing},
    {key::extended(key::kDown),
     {kDownArrow, "] Next User"},
     nextUserCommand,
     Writes::Nothing},
    {key::extended(key::kUp),
     {kUpArrow, "] Previous User"},
     previousUserCommand,
     Writes::Nothing},
    {key::ordinary('C'), {'C', "] Conference"}, conferenceCommand, Writes::Settings},
    {key::ordinary('S'), {'S', "] Search For User"}, searchUserCommand, Writes::Nothing},
    {key::ordinary('G'), {'G', "] Goto User Number"}, gotoUserCommand, Writes::Nothing},
    {key::ordinary('R'), {'R', "] Repair"}, repairCommand, Writes::Settings},
    {key::ordinary('N'), {'N', "] Network"}, networkCommand, Writes::Settings},
    {key::ordinary('Q'), {'Q', "] Quit"}, quitCommand, Writes::Nothing},
};

// Sized from kBindings, so a new row reaches the menu without a change here.
constexpr auto kMenu = [] {
    std::array<MenuItem, std::size(kBindings)> items{};
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = kBindings[i].menu;
    return items;
}();

}  // namespace

const KeyBinding* bindingFor(Key key) {
    // Only ordinary keys are folded: "c" finds the 'C' row, while an extended key's code is
    // compared as it came.
    if (key.kind == Key::Kind::Ordinary) key.code = upperCase(key.code);
    for (const KeyBinding& binding : kBindings) {
        if (binding.key == key) return &binding;
    }
    return nullptr;
}

std::span<const MenuItem> accountMenu() {
    return kMenu;
}

std::span<const KeyBinding> keyBindings() {
    return kBindings;
}

}  // namespace veldor
