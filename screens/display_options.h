// The Display Options dialog: which files and formats the panes show. It edits a
// private copy of core::Settings; OK copies back the six display fields and tells the open
// Select Files and Set Translators screens.
#pragma once

namespace cfy::screens {

inline constexpr int k_event_display_changed = 1201;  // to Select Files and Set Translators

// Opens the modal dialog (menu command 1025); returns 1 when it was shown.
int display_options_open();

}  // namespace cfy::screens
