// The Display Options dialog (270): which files and formats the panes show. It edits a
// private copy of core::Settings; OK copies back the six display fields and tells the open
// Select Files and Set Translators screens.
#pragma once

#include "platform/kit/kit.h"

namespace cfy::screens {

inline constexpr int k_display_options_dialog = 270;
inline constexpr int k_select_files_dialog = 264;
inline constexpr int k_set_translators_dialog = 263;
inline constexpr int k_event_display_changed = 1201;  // to Select Files and Set Translators

// Opens the modal dialog (menu command 1025); returns 1 when it was shown.
int display_options_open();
int display_options_event(int event, kit::EventRecord& record);
void display_options_reset();  // tests

}  // namespace cfy::screens
