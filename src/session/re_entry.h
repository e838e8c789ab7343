#pragma once
// The re-entry points of the command loop: every command ends by naming the one to go to.

namespace veldor {

enum class ReEntry {
    FirstPageAndReload,  // first page, then ReloadAndRedraw
    ReloadAndRedraw,     // loadUserSettings, then Redraw
    Redraw,              // draw the account screen, then wait for a key
};

}  // namespace veldor
