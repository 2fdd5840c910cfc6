/*
 * Drives the kit from a queue of actions instead of a screen. The input methods only queue
 * closures; pump runs them when the kit takes a turn, and each then calls the kit's input
 * functions just as live input would. Dialogs are named by resource number and looked up at
 * delivery, so input can be queued before its dialog exists. When the queue runs dry, pump cancels
 * dialogs and finally terminates the kit, so that no loop waits for ever.
 */
#include "platform/kit/headless.h"

namespace cfy::kit {

WindowId top_dialog(int resource) {
    const auto& stack = dialog_stack();
    // The end of the stack is the front, so the search runs backwards and skips dialogs that only
    // wait to be destroyed.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if ((*it)->resource == resource && !(*it)->closing) return (*it)->id;
    return 0;
}

HeadlessBackend::HeadlessBackend() {
    reset();
    set_backend(this);
}

HeadlessBackend::~HeadlessBackend() {
    // Another backend may have been installed since; it is left in place, and reset keeps it.
    if (backend() == this) set_backend(nullptr);
    reset();
}

int HeadlessBackend::text_width(std::string_view text) { return kit_text_width(text); }

void HeadlessBackend::push(Action action) { m_queue.push_back({std::move(action), false}); }

void HeadlessBackend::hold() { m_queue.push_back({nullptr, true}); }

void HeadlessBackend::press(int resource, int control_id) {
    push([=] { input_control(top_dialog(resource), control_id, ControlAction::clicked); });
}

void HeadlessBackend::select(int resource, int control_id, int row, bool double_click) {
    push([=] { input_list_click(top_dialog(resource), control_id, row, double_click); });
}

void HeadlessBackend::edit(int resource, int control_id, const std::string& text) {
    push([=] { input_edit_text(top_dialog(resource), control_id, text); });
}

void HeadlessBackend::dialog_event(int resource, int event, EventRecord record) {
    push([=] { input_dialog_event(top_dialog(resource), event, record); });
}

void HeadlessBackend::key(int resource, int key, bool shift, bool control) {
    push([=] {
        EventRecord r;
        r.key = key;
        r.shift = shift;
        r.control = control;
        if (resource == 0) {
            r.window = k_main_window;
            r.kind = MainEventKind::character;
            input_main_event(r);
        } else {
            input_dialog_event(top_dialog(resource), k_event_char, r);
        }
    });
}

void HeadlessBackend::menu(int command) {
    push([=] { input_menu(command); });
}

void HeadlessBackend::answer_box(int button) {
    push([=] {
        WindowId box = top_dialog(k_box_dialog);
        if (box == 0) return;
        // A box without a third button has no control 103, so 2 is sent as a cancel; run_box
        // answers 2 either way.
        if (button == 2 && !find_window(box)->find(103)) input_dialog_event(box, k_event_cancel, {});
        else input_control(box, 101 + button, ControlAction::clicked);
    });
}

void HeadlessBackend::close(int resource) {
    push([=] { input_close(top_dialog(resource)); });
}

void HeadlessBackend::pump(int timeout_ms) {
    if (timeout_ms == 0) {
        while (!m_queue.empty() && !m_queue.front().hold && !kit_terminated()) {
            Action a = std::move(m_queue.front().action);
            // The entry leaves the queue before it runs, because the action may open a modal
            // dialog whose loop pumps this same queue again.
            m_queue.pop_front();
            a();
        }
        return;
    }
    while (!m_queue.empty() && m_queue.front().hold) m_queue.pop_front();
    // A blocking turn delivers one action only, so the calling loop can check after each whether
    // its dialog is still open.
    if (!m_queue.empty()) {
        Action a = std::move(m_queue.front().action);
        m_queue.pop_front();
        a();
        return;
    }
    // Nothing more to deliver: a modal loop is cancelled, the main loop ends.
    if (modal_depth() == 0) {
        kit_terminate();
        return;
    }
    ++starved;
    const auto& stack = dialog_stack();
    if (stack.empty()) return;
    WindowId top = stack.back()->id;
    input_dialog_event(top, k_event_cancel, {});
    // A callback may keep its dialog open on cancel; closing it outright makes sure the loop ends.
    if (kit_window_open(top)) kit_close_window(top);
}

}  // namespace cfy::kit
