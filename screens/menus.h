// The menus' state per screen, and the question before quitting while on-line.
#pragma once

namespace cfy::screens {

// Enables the menus and commands that `screen` (a dialog number) takes.
void menu_state(int screen);
// 1 when the program may quit: off-line, or on-line and the user said Yes (the connection
// is then ended); else 0.
[[nodiscard]] int confirm_quit();

}  // namespace cfy::screens
