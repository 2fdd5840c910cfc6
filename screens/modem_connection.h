// The dialogs of a connection's waits: the Terminate confirmation of Answer mode, the
// Modem Connection dialog with its three status lines and its Stop, and the try line of
// the Please Wait dialog. They show and take what the link asks through its screen
// (link/link_screen.h).
#pragma once

#include <string_view>

#include "platform/kit/kit.h"

namespace cfy::screens {

// The Please Wait dialog's line for the try of the link start, and the event that fills it.
inline constexpr int k_please_wait_try_line = 105;
inline constexpr int k_please_wait_try_event = 1000 + k_please_wait_try_line;

struct ModemConnectionState {
    kit::WindowId window = 0;  // the Modem Connection dialog while it is open
    bool stop_beeped = false;  // Stop has beeped once since the dialog opened
};
[[nodiscard]] ModemConnectionState& modem_connection_state();
void modem_connection_reset();  // tests

// Asks whether to end the connection (modal); "No" clears the user's request.
void confirm_terminate();

// Opens the Modem Connection dialog, or brings it to the front when it is open.
void modem_connection_open();
// Closes the dialog if it is open; its close event then leaves request 2.
void modem_connection_close();
[[nodiscard]] bool modem_connection_is_open();
// Puts `text` centred in status line 1, 2 or 3 (any other number: line 3), keeping it as
// the link's status line text.
void modem_connection_line(int line, std::string_view text);

// Shows the try of the link start in the Please Wait dialog when it is open.
void please_wait_try(std::string_view text);

}  // namespace cfy::screens
