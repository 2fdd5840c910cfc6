// What the link shows on the screen and asks of it: the Terminate confirmation, the Modem
// Connection dialog with its status lines, the try line of the Please Wait dialog, error
// boxes and the dialling terminal. The screens install it; the link never draws itself.
// An empty member means no screen: the link then behaves as with no dialog open (nothing
// shown, no confirmation asked, no wait dialog or transfer status screen open, and a
// terminal that is closed).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace cfy::link {

// Where the user's answer on the dialling terminal stands.
enum class TerminalAnswer { waiting, accepted, cancelled, closed };

struct LinkScreen {
    // Asks in Answer mode whether to end the connection; "No" clears the user's request.
    std::function<void()> confirm_terminate;
    // The Modem Connection dialog: opened (or brought to the front), closed, and whether open.
    std::function<void()> open_wait;
    std::function<void()> close_wait;
    std::function<bool()> wait_open;
    // Shows `text` in status line 1, 2 or 3 of the Modem Connection dialog.
    std::function<void(int line, std::string_view text)> show_status_line;
    // Shows the try of the link start in the Please Wait dialog when it is open.
    std::function<void(std::string_view text)> show_link_try;
    // The same try as numbers, for a screen that words it its own way (the command line).
    std::function<void(int attempt, int tries)> count_link_try;
    // A Please Wait or Conversion Status dialog is open: a transfer's way out of a wait.
    std::function<bool()> transfer_status_open;
    // The Conversion Status screen is open: a stop there waits for the transfer's next turn.
    std::function<bool()> transfer_running;
    std::function<void(std::string_view text)> error_box;
    // The terminal of manual (false) and scripted (true) dialling; a manual one shows its
    // accept-or-cancel line at once, a scripted one after the script (terminal_ready).
    std::function<void(bool scripted)> open_terminal;
    std::function<void(std::uint8_t byte)> terminal_put;
    std::function<void()> terminal_ready;
    std::function<TerminalAnswer()> terminal_answer;
};
[[nodiscard]] LinkScreen& link_screen();

// Calls a member of the installed screen; an empty one does nothing.
template <typename... Params, typename... Args>
void on_screen(std::function<void(Params...)> LinkScreen::*member, Args&&... args) {
    if (const auto& call = link_screen().*member) call(std::forward<Args>(args)...);
}
// Asks a member of the installed screen; an empty one answers false.
[[nodiscard]] bool screen_shows(std::function<bool()> LinkScreen::*member);

}  // namespace cfy::link
