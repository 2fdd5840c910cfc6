/*
 * Runs the status screen shown while this machine answers a caller, and gives the host code the
 * functions that write on it. Connecting opens the dialog, disables the Control window and serves
 * until the host returns, then closes the dialog and enables the window again. Text reaches a
 * control in two steps: it is stored in the shared state, then an event numbered after the control
 * makes the dialog's handler copy it. Cancel and close only leave a request in the link status,
 * which ends serving at a later poll or wait. The window id in the shared state is 0 while no
 * screen is open, and lines are then not drawn.
 */
#include "screens/answer_status.h"

#include "core/errors.h"
#include "core/resource_ids.h"
#include "core/texts.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "fs/host_screen.h"
#include "fs/hostfs.h"
#include "link/progress.h"
#include "platform/cformat.h"
#include "platform/clock.h"
#include "screens/control_screen.h"
#include "screens/dialogs.h"
#include "screens/menus.h"

namespace cfy::screens {

namespace {

constexpr int k_cancel_button = 4;
constexpr int k_first_line = 5;  // controls 5, 6, 7 are lines 1, 2, 3
constexpr int k_bar_line = 8;    // the moving file's bar, then its bytes and rate
constexpr int k_amount_line = 9;
constexpr int k_line_event_base = 1000;
constexpr int k_forget_event = 1075;
constexpr int k_line_width = 53;
constexpr int k_centre = 1;

constexpr int k_text_base = 1200;
constexpr int k_text_not_connected = 1208;
constexpr int k_text_directory = 1202;
constexpr int k_text_sending = 1203;
constexpr int k_text_receiving = 1204;

constexpr std::size_t k_directory_walk_limit = 50;
constexpr std::size_t k_directory_line_limit = 60;

constexpr int k_event_enter = 20;
using core::k_disconnected;

// Records the request and which dialog made it; the click itself does not end the serving.
void set_request(link::StopRequest value) {
    link::LinkStatus& s = link::link_status();
    s.general_Status = value;
    s.status_Setter = core::k_answer_status_dialog;
}

// The screen is gone: its lines are no longer shown.
int forget_screen() {
    diag::comm_summary();
    // With the id at 0, show_line() sends no more events and openAnswerStatus() will open a new
    // dialog.
    answer_status_state().window = 0;
    return 0;
}

void file_line(int text, std::string_view name) {
    const std::string line = cformat(core::getString(text), {name});
    // The log gets the text as formatted, before answerStatusLine() pads it for the screen.
    diag::log_line(line, diag::k_log_event);
    answerStatusLine(3, line);
}

// The event carries only a number, so the text waits in line_text: control 5 is sent as event
// 1005, and the handler takes 1000 off again. The next call overwrites line_text, so the event has
// to be handled before then.
void show_line(int control, std::string text) {
    AnswerStatusState& s = answer_status_state();
    s.line_text = std::move(text);
    if (s.window != 0) kit::kit_dialog_event(s.window, k_line_event_base + control);
}

// Left-aligned, so that the bar keeps its place as its figures change.
void show_progress() {
    const link::TransferMeter& meter = answer_status_state().meter;
    show_line(k_bar_line, link::meter_bar_line(meter, k_line_width));
    show_line(k_amount_line, link::meter_amount_line(meter));
}

}  // namespace

AnswerStatusState& answer_status_state() {
    static AnswerStatusState s;
    return s;
}

// Clears the state only; a window that is still open is not closed by this.
void answer_status_reset() { answer_status_state() = AnswerStatusState{}; }

void answer_connect(fs::FsRequest& request) {
    // A screen that is already open means that answering is under way, so it is just brought to
    // the front and no second session starts inside the first.
    if (openAnswerStatus() != 1) return;
    const kit::WindowId control = control_screen_state().control_Window;
    kit::kit_enable_window(control, false);
    runAnswerMode(request);
    kit::kit_enable_window(control, true);
}

int openAnswerStatus() {
    AnswerStatusState& s = answer_status_state();
    if (s.window != 0 && kit::kit_window_open(s.window)) {
        kit::kit_bring_to_front(s.window);
        return 0;
    }
    // An id left from a window that is no longer open is dropped here. The new id is set by the
    // init event, not by this function.
    s.window = 0;
    if (!kit::kit_open_dialog(kit::k_kind_modeless, core::k_answer_status_dialog, answer_status_event))
        dialog_failed(core::k_answer_status_dialog);
    menu_state(core::k_answer_status_dialog);
    return 1;
}

void closeAnswerStatus() {
    AnswerStatusState& s = answer_status_state();
    // The menus go back to the Control screen even when the user closed this one first.
    menu_state(core::k_control_dialog);
    // When the user closed the window first, its id is already 0 and the function ends here,
    // leaving the window_closed request in the link status.
    if (s.window == 0) return;
    link::link_status().general_Status = link::StopRequest::none;
    kit::kit_close_window(s.window);
    s.window = 0;
}

void runAnswerMode(fs::FsRequest& request) {
    // Lets waiting events run before the serving takes over; from then on they are handled when
    // status lines are written or the host code polls.
    kit::kit_process_events();
    fs::hostServe(request, answerIdle);
    closeAnswerStatus();
}

// Any nonzero poll result becomes the one code k_disconnected; 0 lets the host go on waiting.
int answerIdle() { return link::poll_Status(link::k_poll_answer_idle) != 0 ? k_disconnected : 0; }

int answer_status_event(int event, kit::EventRecord& record) {
    AnswerStatusState& s = answer_status_state();
    switch (event) {
    case kit::k_event_init:
        s.window = record.window;
        // A stop request left from an earlier session would otherwise end the new one at once.
        link::link_status().general_Status = link::StopRequest::none;
        return 1;
    case k_line_event_base + k_first_line:
    case k_line_event_base + k_first_line + 1:
    case k_line_event_base + k_first_line + 2:
    case k_line_event_base + k_bar_line:
    case k_line_event_base + k_amount_line:
        kit::kit_set_control_text(s.window, event - k_line_event_base, s.line_text);
        return 1;
    case kit::k_event_ok:
    // Enter and OK have nothing to confirm on this screen, so they only beep and cannot stop a
    // session by accident.
    case k_event_enter: kit::kit_beep(); return 1;
    case kit::k_event_cancel:
    case k_cancel_button: set_request(link::StopRequest::stop); return 1;
    case kit::k_event_close:
        set_request(link::StopRequest::window_closed);
        // Without the screen nothing could stop the host later: it ends at its next wait.
        fs::host_request_end();
        return forget_screen();
    case k_forget_event: return forget_screen();
    case kit::k_event_activate: return 1;
    case kit::k_event_char:
        if (record.key == kit::k_key_f1) kit::kit_help();
        else kit::kit_beep();
        return 1;
    default: unexpected_event(core::k_answer_status_dialog, event, record); return 1;
    }
}

void answerStatusLine(int line, std::string_view text) {
    std::string padded(text);
    show_line(line == 1 || line == 2 ? k_first_line + line - 1 : k_first_line + 2,
              core::pad_text(padded, k_line_width, k_centre));
    // Serving holds the program's flow, so events are pumped here. A click on Cancel or a closed
    // window may be handled inside this call, and the window id may be 0 afterwards.
    kit::kit_process_events();
    diag::trace_status(text);
}

void answerStatusText(int line, int n) {
    std::string text;
    // n is an offset from 1200. Both 0 and a number without a text blank the line, and a blank is
    // not logged.
    if (n != 0 && !kit::load_text(k_text_base + n, text)) text.clear();
    if (!text.empty() && k_text_base + n != k_text_not_connected) diag::log_line(text, diag::k_log_event);
    answerStatusLine(line, text);
}

std::string host_directory_text(const fs::FsRequest& request) {
    const std::string prefix = core::getString(k_text_directory);
    const fs::FileEntry* volume = request.path.first();
    if (volume == nullptr) return prefix;
    std::string line = cformat("%s %s", {prefix, volume->name});
    for (const fs::FileEntry& folder : request.path.following(volume)) {
        // Stopping early loses nothing: a line this long is replaced below by the short form, with
        // the volume, "..." and the last folder.
        if (line.size() > k_directory_walk_limit) break;
        line += "\\" + folder.name;
    }
    if (line.size() > k_directory_walk_limit)
        line = cformat("%s %s\\...\\%s", {prefix, volume->name, request.path.last()->name});
    // Long names can make even the short form too long, so it is cut at 60 characters.
    if (line.size() > k_directory_line_limit) line.resize(k_directory_line_limit);
    return line;
}

void showHostDirectory(const fs::FsRequest& request) {
    const std::string line = host_directory_text(request);
    diag::log_line(line, diag::k_log_event);
    answerStatusLine(2, line);
}

void answer_sending_file(std::string_view name) { file_line(k_text_sending, name); }

void answer_receiving_file(std::string_view name) { file_line(k_text_receiving, name); }

void answer_start_progress(std::int64_t total) {
    link::meter_start(answer_status_state().meter, total, platform::clock().now_ms());
    // Feeds a first figure of 0 to the meter just started, so meter_start() must come before it.
    answer_progress(0);
}

void answer_progress(std::int64_t done) {
    link::TransferMeter& meter = answer_status_state().meter;
    link::meter_update(meter, done, platform::clock().now_ms());
    // The meter takes in every call, but the screen is redrawn only when the meter says it is due.
    if (link::meter_due(meter)) show_progress();
}

void answer_end_progress() {
    link::meter_finish(answer_status_state().meter, platform::clock().now_ms());
    // Drawn without asking meter_due(), so that the final figures show even right after a redraw.
    show_progress();
}

// Replaces the whole table through which the host code reaches the screen, so that code needs no
// dialog calls of its own.
void install_host_screen() {
    fs::host_screen() = fs::HostScreen{
        .line = answerStatusLine,
        .text = answerStatusText,
        .directory = showHostDirectory,
        .sending_file = answer_sending_file,
        .receiving_file = answer_receiving_file,
        .start_progress = answer_start_progress,
        .progress = answer_progress,
        .end_progress = answer_end_progress,
    };
}

}  // namespace cfy::screens
