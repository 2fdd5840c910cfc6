// The Control screen: the program's home, with the title, the communication settings
// summary, the mode choice, Set Communications, Connect and Exit.
#pragma once

#include "platform/kit/kit.h"

namespace cfy::screens {

struct ControlScreenState {
    kit::WindowId control_Window = 0;
    int mode_index = -1;
};
[[nodiscard]] ControlScreenState& control_screen_state();
void control_screen_reset();  // tests

// Opens the Control screen, or brings it to the front (returns 0 then).
int control_show();
int control_event(int event, kit::EventRecord& record);
// Rebuilds the four core::settings lines from core::Settings and phone.
void control_settings_lines();
// The dial line as the screen shows it.
[[nodiscard]] std::string control_dial_line();

}  // namespace cfy::screens
