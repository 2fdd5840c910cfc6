// The Set Communications screen: the remote kind, the line, the port, the
// speed, the dialling method, the core::phone text or dial script and the password. It edits
// working copies and stores them into core::Settings only when O&K passes its checks.
#pragma once

#include <cstddef>

namespace cfy::screens {

// The longest core::phone number the modem's dial command can carry: the command buffer holds
// 66 bytes, the longest prefix ("ATDT") and a terminating zero included.
inline constexpr std::size_t k_max_dial_number = 61;

// Opens the modal dialog and returns once it has closed; reports a dialog that is already
// open or cannot be shown. Returns 1 when the dialog was shown.
int set_communications_open();

}  // namespace cfy::screens
