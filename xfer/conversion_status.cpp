/*
 * Shows a file conversion while it runs, in a modeless dialog with status lines, a progress bar
 * and a button that turns from wait to done. Reports from the transfer pass through one update
 * step, which stores a text in the shared state and sends the dialog an event naming the control;
 * the event handler then copies that text into the control. The user's answer travels the other
 * way, as a stop request in the link status, while the block and translation reports return
 * whether the run goes on. The window has to be open before texts can show, but meter, trace and
 * log work without it.
 */
#include "xfer/conversion_status.h"

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/texts.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "link/progress.h"
#include "link/transfer_meter.h"
#include "platform/cformat.h"
#include "platform/clock.h"
#include "screens/dialogs.h"

namespace cfy::xfer {

namespace {

constexpr int k_direction_line = 5;
constexpr int k_from_line = 6;
constexpr int k_to_word = 7;
constexpr int k_to_line = 8;
constexpr int k_first_status_line = 9;  // status line 1; lines 2 to 4 follow
constexpr int k_file_count = 13;
constexpr int k_bar_line = 14;     // the moving file's bar, under the status lines
constexpr int k_amount_line = 15;  // its bytes and rate
constexpr int k_done_button = 1;
constexpr int k_stop_button = 4;
constexpr int k_close_request = 1075;
constexpr int k_update_event = 1000;  // + control number

// Done asks the Select Files screen to show the new files of the target side.
constexpr int k_event_show_new_files = 1203;

// Added to the number statusLineText is given: 7 fetches text 1407. Text 1400 itself is not
// fetched that way, since number 0 blanks the line.
constexpr int k_text_base = 1400;
constexpr int k_sending_and_translating = 1401;
constexpr int k_translating_and_receiving = 1402;
constexpr int k_file_count_format = 1403;
constexpr int k_file_and_format = 1404;
constexpr int k_to_text = 1405;
constexpr int k_initializing = 1406;
constexpr int k_done_label = 1408;
constexpr int k_received_block = 1421;
constexpr int k_sent_block = 1422;
constexpr int k_translation_progress = 1423;
constexpr int k_from_log = 1431;
constexpr int k_to_log = 1432;
constexpr int k_wait_label = 1433;

constexpr int k_line_width = 53;
constexpr int k_centre = 1;

// Handed to the installed poll, so that it can tell which kind of report is asking.
constexpr int k_poll_received = 8;
constexpr int k_poll_sent = 9;
constexpr int k_poll_translation = 10;

struct ConversionStatusState {
    kit::WindowId window = 0;
    // Decides what the buttons do: while false, Stop raises a request and Done beeps; once true,
    // both finish the dialog.
    bool done = false;
    bool closing_by_program = false;
    std::string line_text;        // what the next update event shows
    std::string file_count_text;  // empty for a single file
    StatusPoll poll = nullptr;
    link::TransferMeter meter;  // the file now moving
    ProgressWatcher watcher = nullptr;
};

ConversionStatusState& state() {
    static ConversionStatusState s;
    return s;
}

std::string padded(std::string text) { return core::pad_text(text, k_line_width, k_centre); }

// There is one slot for the text, so the event must be handled before the next update overwrites
// it. Without a window the text is stored and nothing is sent.
void update(int control, std::string text) {
    ConversionStatusState& st = state();
    st.line_text = std::move(text);
    if (st.window != 0) kit::kit_dialog_event(st.window, k_update_event + control);
}

// Accepts controls 1, 6 and 8 to 15. Event 1014 gives 14, the bar; the close request 1075 gives 75
// and falls through to the handler's switch. Controls 5 and 7 are absent because init sets them
// directly.
bool is_update_event(int event) {
    const int control = event - k_update_event;
    return control == k_done_button || control == k_from_line || (control >= k_to_line && control <= k_amount_line);
}

// Left-aligned, so that the bar keeps its place as its figures change.
void show_progress() {
    const link::TransferMeter& meter = state().meter;
    update(k_bar_line, link::meter_bar_line(meter, k_line_width));
    update(k_amount_line, link::meter_amount_line(meter));
    // The watcher runs after both lines are updated, and no more often than they are drawn.
    if (ProgressWatcher watcher = state().watcher) watcher(meter);
}

// The bar follows the characters of a progress report, a few times a second.
void advance_progress(std::int32_t characters) {
    // The meter takes in every report, even when it is too early to draw, so the next drawing
    // shows current figures.
    link::TransferMeter& meter = state().meter;
    link::meter_update(meter, characters, platform::clock().now_ms());
    if (link::meter_due(meter)) show_progress();
}

// Leaves a request in the link status and records this dialog as its source; the window is not
// touched here.
void raise_stop(link::StopRequest request) {
    link::LinkStatus& link = link::link_status();
    link.general_Status = request;
    link.status_Setter = core::k_conversion_status_dialog;
}

// True unless the user asked to stop.
bool poll_goes_on(int caller) {
    StatusPoll poll = state().poll;
    return poll == nullptr || poll(caller) == 0;
}

void init(kit::WindowId window) {
    ConversionStatusState& st = state();
    st.window = window;
    // The state outlives the window, so the marks of an earlier run are cleared: a leftover done
    // flag would let Stop finish the dialog instead of stopping the run.
    st.done = false;
    link::link_status().general_Status = link::StopRequest::none;
    const int direction_text = core::settings().direction == core::Direction::left_to_right
                                   ? k_sending_and_translating
                                   : k_translating_and_receiving;
    const std::string direction = core::getString(direction_text);
    diag::log_line(direction, diag::k_log_event);
    kit::kit_set_control_text(window, k_direction_line, padded(direction));
    kit::kit_set_control_text(window, k_to_word, padded(core::getString(k_to_text)));
    kit::kit_set_control_text(window, k_first_status_line, padded(core::getString(k_initializing)));
    kit::kit_set_control_text(window, k_done_button, core::getString(k_wait_label));
}

bool target_shows_new_files() {
    const core::Settings& s = core::settings();
    return s.direction == core::Direction::left_to_right ? s.showNewFilesRight : s.showNewFilesLeft;
}

// Done after the run: refresh the target pane when asked to, then close.
int finish() {
    if (target_shows_new_files()) {
        if (kit::WindowId select_files = kit::kit_find_dialog(core::k_select_files_dialog))
            kit::kit_dialog_event(select_files, k_event_show_new_files);
    }
    // Forgotten before the handler returns 0, so later updates send nothing to this window.
    state().window = 0;
    link::link_status().general_Status = link::StopRequest::none;
    return 0;
}

}  // namespace

void set_status_poll(StatusPoll poll) { state().poll = poll; }
void set_progress_watcher(ProgressWatcher watcher) { state().watcher = watcher; }

// False also when the dialog was already open and merely came to the front, so true means a new
// one was opened. A remembered window that is no longer open does not block a new one.
bool openConversionStatus() {
    ConversionStatusState& st = state();
    if (st.window != 0 && kit::kit_window_open(st.window)) {
        kit::kit_bring_to_front(st.window);
        return false;
    }
    if (!kit::kit_open_dialog(kit::k_kind_modeless, core::k_conversion_status_dialog, conversion_status_event)) {
        screens::dialog_failed(core::k_conversion_status_dialog);
        return false;
    }
    return true;
}

void closeConversionStatus() {
    ConversionStatusState& st = state();
    if (st.window == 0) return;
    // Copied first, because the close event handler sets the stored window to 0. The flag is
    // raised around the close call so that the handler can tell it from a close by the user.
    const kit::WindowId window = st.window;
    st.closing_by_program = true;
    kit::kit_close_window(window);
    st.closing_by_program = false;
    st.window = 0;
}

void markConversionDone() {
    // Set before the button is relabelled, so that Done already works when its new label appears.
    state().done = true;
    kit::kit_beep();
    link::link_status().general_Status = link::StopRequest::none;
    update(k_done_button, core::getString(k_done_label));
}

void statusLine(int line, std::string_view text) {
    const int offset = line >= 1 && line <= 3 ? line - 1 : 3;
    update(k_first_status_line + offset, padded(std::string(text)));
    diag::trace_status(text);
}

void statusLineText(int line, int n) {
    const std::string text = n == 0 ? std::string() : core::getString(k_text_base + n);
    if (n == 7 || (n >= 27 && n <= 30)) diag::log_line(text, diag::k_log_event);
    statusLine(line, text);
}

void showFrom(std::string_view file_name, std::string_view formatName) {
    const std::string text = cformat(core::getString(k_file_and_format), {file_name, formatName});
    // Trace and log get the text as formatted; the padding is for the dialog line alone.
    diag::trace_status(text);
    diag::log_line(cformat(core::getString(k_from_log), {text}), diag::k_log_detail);
    update(k_from_line, padded(text));
}

void showTo(std::string_view file_name, std::string_view formatName) {
    const std::string text = cformat(core::getString(k_file_and_format), {file_name, formatName});
    diag::trace_status(text);
    diag::log_line(cformat(core::getString(k_to_log), {text}), diag::k_log_detail);
    update(k_to_line, padded(text));
}

void showFileCount(int i, int n) {
    ConversionStatusState& st = state();
    // With fewer than two files the text is empty but still sent, which wipes a count left on the
    // screen.
    st.file_count_text = n < 2 ? std::string() : cformat(core::getString(k_file_count_format), {i, n});
    update(k_file_count, st.file_count_text);
}

const std::string& file_count_text() { return state().file_count_text; }

void start_file_progress(std::int64_t total) {
    link::meter_start(state().meter, total, platform::clock().now_ms());
    advance_progress(0);
}

void end_file_progress() {
    link::meter_finish(state().meter, platform::clock().now_ms());
    // Drawn without asking whether an update is due, so the final figures are not held back by the
    // drawing interval.
    show_progress();
}

// The display is brought up to date before the poll is asked; false tells the caller to stop.
bool reportReceived(std::int32_t blocks, std::int32_t characters) {
    statusLine(2, cformat(core::getString(k_received_block), {blocks, characters}));
    advance_progress(characters);
    return poll_goes_on(k_poll_received);
}

bool reportSent(std::int32_t blocks, std::int32_t characters) {
    statusLine(2, cformat(core::getString(k_sent_block), {blocks, characters}));
    advance_progress(characters);
    return poll_goes_on(k_poll_sent);
}

bool reportTranslation(std::string_view remote_text) {
    statusLine(2, cformat(core::getString(k_translation_progress), {remote_text}));
    return poll_goes_on(k_poll_translation);
}

int conversion_status_event(int event, kit::EventRecord& record) {
    ConversionStatusState& st = state();
    // Tested ahead of the switch, since update events carry the control in their number and have
    // no case of their own.
    if (is_update_event(event)) {
        kit::kit_set_control_text(record.window, event - k_update_event, st.line_text);
        return 1;
    }
    switch (event) {
    case kit::k_event_init: init(record.window); return 1;
    case kit::k_event_cancel:
    case k_stop_button:
        // During a run the dialog stays open after a stop request, so it can go on showing status
        // lines.
        if (st.done) return finish();
        raise_stop(link::StopRequest::stop);
        return 1;
    case k_done_button:
        if (st.done) return finish();
        kit::kit_beep();
        return 1;
    case k_close_request:
        st.window = 0;
        link::link_status().general_Status = link::StopRequest::none;
        return 0;
    case kit::k_event_close:
        // The engine closing the screen at the end of a run is no stop request
        // for the next remote request.
        if (st.closing_by_program) link::link_status().general_Status = link::StopRequest::none;
        else raise_stop(link::StopRequest::window_closed);
        st.window = 0;
        return 0;
    case kit::k_event_char: kit::kit_beep(); return 1;
    case kit::k_event_activate: return 1;
    default: screens::unexpected_event(core::k_conversion_status_dialog, event, record); return 1;
    }
}

// Also drops the poll and the watcher, which must be installed again; an open window is forgotten,
// not closed.
void conversion_status_reset() { state() = ConversionStatusState{}; }

}  // namespace cfy::xfer
