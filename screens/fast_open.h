// The Directory Fast Open Option dialog (283): whether a folder selected on the Select
// Files screen opens at once. OK copies fastOpen back and tells an open Select Files screen.
#pragma once

#include "platform/kit/kit.h"

namespace cfy::screens {

inline constexpr int k_fast_open_dialog = 283;
inline constexpr int k_event_fast_open_changed = 1205;  // to Select Files

// Opens the modal dialog (menu command 1029); returns 1 when it was shown.
int fast_open_open();
int fast_open_event(int event, kit::EventRecord& record);
void fast_open_reset();  // tests

}  // namespace cfy::screens
