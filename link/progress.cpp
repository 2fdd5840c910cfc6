/*
 * Keeps the one shared LinkStatus and carries the link's waiting messages to the installed screen.
 * A dialog leaves its request in general_Status while events are processed; poll_Status then
 * returns it and clears it, so a request is reported once. The dialog functions hold no state of
 * their own and ask the screen instead.
 */
#include "link/progress.h"

#include "core/settings.h"
#include "core/texts.h"
#include "diag/trace.h"
#include "link/link_screen.h"
#include "platform/cformat.h"
#include "platform/kit/kit.h"

namespace cfy::link {

namespace {

constexpr int k_try_text = 830;
constexpr int k_waiting_text = 832;

}  // namespace

LinkStatus& link_status() {
    static LinkStatus s;
    return s;
}

void progress_reset() { link_status() = LinkStatus{}; }

int poll_Status(int caller) {
    LinkStatus& s = link_status();
    kit::kit_process_events();
    if (s.general_Status == StopRequest::none) kit::kit_process_events();
    if (s.general_Status == StopRequest::none) return 0;
    if (s.link_State != k_offline && core::settings().mode == core::k_mode_answer)
        on_screen(&LinkScreen::confirm_terminate);
    // Read after the confirmation, so a request cleared while that was up comes back as 0 and is
    // not traced.
    const int request = static_cast<int>(s.general_Status);
    if (request != 0)
        diag::trace_note(cformat("general_Status set to %d by %d, call from = %d", {request, s.status_Setter, caller}));
    s.general_Status = StopRequest::none;
    return request;
}

void conndlg_open() { on_screen(&LinkScreen::open_wait); }

void conndlg_close() {
    // Cleared before the screen closes the dialog, so a request left by the closing itself
    // survives for the next poll.
    link_status().general_Status = StopRequest::none;
    on_screen(&LinkScreen::close_wait);
}

void conndlg_line(int line, std::string_view text) {
    on_screen(&LinkScreen::show_status_line, line, text);
    kit::kit_process_events();
    diag::trace_status(text);
}

bool conndlg_is_open() { return screen_shows(&LinkScreen::wait_open); }

void show_waiting() {
    conndlg_open();
    conndlg_line(1, core::getString(k_waiting_text));
}

void show_link_try(int attempt, int tries) {
    const std::string text = cformat(core::getString(k_try_text), {attempt, tries});
    diag::trace_status(text);
    on_screen(&LinkScreen::show_link_try, text);
}

}  // namespace cfy::link
