// Connects the spine to the subsystems above it: called once by main before the loop.
#pragma once

namespace cfy::app {

void install_program();

}  // namespace cfy::app
