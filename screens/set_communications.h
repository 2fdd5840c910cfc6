// The Set Communications screen (dialog 262): the remote kind, the line, the port, the
// speed, the dialling method, the core::phone text or dial script and the password. It edits
// working copies and stores them into core::Settings only when O&K passes its checks.
#pragma once

#include "platform/kit/kit.h"

namespace cfy::screens {

inline constexpr int k_set_communications_dialog = 262;
// The longest core::phone number the modem's dial command can carry: the command buffer holds
// 66 bytes, the longest prefix ("ATDT") and a terminating zero included.
inline constexpr std::size_t k_max_dial_number = 61;

// Opens the modal dialog and returns once it has closed; reports a dialog that is already
// open or cannot be shown. Returns 1 when the dialog was shown.
int set_communications_open();
// The dialog's event handler.
int set_communications_event(int event, kit::EventRecord& record);
void set_communications_reset();  // tests

}  // namespace cfy::screens
