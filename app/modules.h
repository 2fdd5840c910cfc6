// The one registry of module state: every module whose state outlives a call registers
// its reset here, so that the program, the tests and the fuzz targets start each run
// from the same state and a new module cannot be forgotten in one of three lists.
#pragma once

namespace cfy::app {

// Resets every module, bottom layer first.
void reset_modules();
// Resets the file systems and what a transfer leaves behind in them: the state a test
// clears after it has released its connections.
void reset_file_systems();

}  // namespace cfy::app
