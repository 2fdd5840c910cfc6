// Connects the spine to the subsystems above it: called once by main before the loop.
#pragma once

namespace cfy::app {

void install_program();
// What the program's block link asks of the program: the mode of the settings, the
// on-line state, the user's stop request.
void install_link_policy();

}  // namespace cfy::app
