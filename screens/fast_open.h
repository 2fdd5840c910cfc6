// The Directory Fast Open Option dialog: whether a folder selected on the Select
// Files screen opens at once. OK copies fastOpen back and tells an open Select Files screen.
#pragma once

namespace cfy::screens {

inline constexpr int k_event_fast_open_changed = 1205;  // to Select Files

// Opens the modal dialog (menu command 1029); returns 1 when it was shown.
int fast_open_open();

}  // namespace cfy::screens
