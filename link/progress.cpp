#include "link/progress.h"

#include <utility>

#include "core/settings.h"
#include "core/texts.h"
#include "diag/trace.h"
#include "link/link_screen.h"
#include "link/msg.h"
#include "platform/cformat.h"
#include "platform/clock.h"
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
    const int request = poll_events(caller);
    if (request != 0) return request;
    return std::exchange(link_status().held_stop, 0);
}

void hold_stop(int request, std::int64_t now_ms) {
    LinkStatus& s = link_status();
    s.held_stop = request;
    s.held_since_ms = now_ms;
}

void drop_held_stop() { link_status().held_stop = 0; }

int poll_events(int caller) {
    LinkStatus& s = link_status();
    kit::kit_process_events();
    if (s.general_Status == StopRequest::none) kit::kit_process_events();
    if (s.general_Status == StopRequest::none) return 0;
    if (s.link_State != k_offline && core::settings().mode == core::k_mode_answer)
        on_screen(&LinkScreen::confirm_terminate);
    const int request = static_cast<int>(s.general_Status);
    if (request != 0)
        diag::trace_note(cformat("general_Status set to %d by %d, call from = %d", {request, s.status_Setter, caller}));
    s.general_Status = StopRequest::none;
    return request;
}

namespace {

bool answer_mode() { return core::settings().mode == core::k_mode_answer; }

// A transfer looks for a stop between its exchanges, where it can tell the remote and
// both sides stay in step: a stop met inside an exchange is held for that turn.
bool stop_waits_for_turn() {
    return !answer_mode() && link_status().link_State == k_online && !conndlg_is_open() &&
           screen_shows(&LinkScreen::transfer_running);
}

// A stop met by a wait of a transfer is held; pressed again once the held one has waited
// long (the remote may have gone silent), it breaks the exchange off.
bool stop_held(int request) {
    if (!stop_waits_for_turn()) return false;
    LinkStatus& link = link_status();
    const std::int64_t now = platform::clock().now_ms();
    if (link.held_stop == 0) {
        diag::trace_note("Stop held for the end of the exchange");
        hold_stop(request, now);
        return true;
    }
    return now - link.held_since_ms < k_stop_patience_ms;
}

}  // namespace

LinkPolicy program_policy() {
    return {
        .answer_mode = answer_mode,
        .on_line = [] { return link_status().link_State == k_online; },
        .quitting = [] { return link_status().link_State == k_quitting; },
        .poll_user = poll_Status,
        .poll_events = poll_events,
        .hold_stop = stop_held,
        .drop_held_stop = drop_held_stop,
        .may_show_wait = [] { return link_status().may_show_wait; },
    };
}

void conndlg_open() { on_screen(&LinkScreen::open_wait); }

void conndlg_close() {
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
    on_screen(&LinkScreen::count_link_try, attempt, tries);
}

}  // namespace cfy::link
