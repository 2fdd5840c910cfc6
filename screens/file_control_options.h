// The File Control Options dialog (271): how new file names and name conflicts are handled
// during Convert + Transfer. "Resolve Conflicts" needs default names, and "Overwrite" needs
// conflicts resolved in the program; the dialog keeps those rules on a private copy.
#pragma once

#include "platform/kit/kit.h"

namespace cfy::screens {

inline constexpr int k_file_control_dialog = 271;

// Opens the modal dialog (menu command 1026); returns 1 when it was shown.
int file_control_open();
int file_control_event(int event, kit::EventRecord& record);
void file_control_reset();  // tests

}  // namespace cfy::screens
