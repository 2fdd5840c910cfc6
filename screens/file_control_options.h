// The File Control Options dialog: how new file names and name conflicts are handled
// during Convert + Transfer. "Resolve Conflicts" needs default names, and "Overwrite" needs
// conflicts resolved in the program; the dialog keeps those rules on a private copy.
#pragma once

namespace cfy::screens {

// Opens the modal dialog (menu command 1026); returns 1 when it was shown.
int file_control_open();

}  // namespace cfy::screens
