/*
 * Holds the model of the GUI in one process-wide state object and runs the loops that feed it. The
 * backend's pump brings in input, the input_ functions test it against the model and hand it to a
 * dialog callback or to the program's task hook, and those answer by changing the model through
 * the kit_ functions. A modal dialog runs its own nested loop inside the call that opens it, so
 * callbacks can be several deep; closing therefore marks a dialog first and frees it once its
 * callbacks have returned. A backend has to be set before kit_main, whose loop otherwise ends at
 * once.
 */
#include "platform/kit/kit.h"

#include <algorithm>

#include "platform/kit/boxes.h"
#include "platform/kit/model.h"
#include "platform/kit/term_layout.h"
#include "platform/signals.h"

namespace cfy::kit {

namespace {

// `dialogs` owns the Dialog objects; `stack` holds plain pointers to the same ones, with the front
// dialog last. The two have to change together, or the stack is left with a pointer to a freed
// dialog.
struct KitState {
    Backend* backend = nullptr;
    std::map<WindowId, std::unique_ptr<Dialog>> dialogs;
    std::vector<Dialog*> stack;
    // Ids start at 2, after 0 for no window and 1 for the main window, and count up, so the id of
    // a closed dialog finds nothing rather than a newer dialog.
    WindowId next_id = k_main_window + 1;
    MenuState menu;
    bool menu_loaded = false;
    MainDrawing drawing;
    Rect main_rect{0, 0, 640, 300};
    int xvterrno = 0;
    AppHooks hooks;
    bool started = false;
    bool terminated = false;
    int exit_status = 0;  // what the process ends with
    bool cleanup_done = false;
    bool quit_permitted = false;
    int modal_depth = 0;
    std::function<void(int)> on_signal;
    int processing = 0;  // kit_process_events calls under way: a long operation is waiting
};

// Built on first use. reset() assigns into this same object, so a reference taken before a reset
// still refers to the current state.
KitState& state() {
    static KitState s;
    return s;
}

// A termination signal caught since the last turn goes to the program here, on the one
// thread, after the input of the turn.
void deliver_signal() {
    KitState& s = state();
    // Without a handler the signal is not taken, so it stays pending until a handler has been set.
    if (!s.on_signal || s.terminated || platform::signal_pending() == 0) return;
    // The handler is copied because it may call kit_on_signal itself, which would replace the
    // function object while it is running.
    const std::function<void(int)> handler = s.on_signal;
    handler(platform::signal_take());
}

// Uses the backend without a null test, so callers test for one first. The modal and main loops
// pass -1 to wait for input; kit_process_events passes 0 to take what is there.
void pump(int timeout_ms) {
    state().backend->pump(timeout_ms);
    deliver_signal();
}

// Copies the menu flags from the resources the first time a menu function needs them. Later calls
// return early, so changes made by kit_menu_enable and kit_menu_check are not overwritten; after
// reset() the next use loads them again.
void load_menu_state() {
    KitState& s = state();
    if (s.menu_loaded) return;
    s.menu_loaded = true;
    for (const auto& top : resources::program().menu_bar) {
        s.menu.enabled[top.command] = !top.grayed;
        s.menu.checked[top.command] = top.checked;
        for (const auto& item : top.items) {
            // Entries without a command are left out, as they would all share the map key 0.
            if (item.command == 0) continue;
            s.menu.enabled[item.command] = !item.grayed;
            s.menu.checked[item.command] = item.checked;
        }
    }
}

void redraw() {
    if (state().backend) state().backend->redraw();
}

// Takes the pointer off the stack before the map entry frees the dialog. `d` is dead after this
// call.
void destroy(Dialog* d) {
    KitState& s = state();
    s.stack.erase(std::remove(s.stack.begin(), s.stack.end(), d), s.stack.end());
    s.dialogs.erase(d->id);
}

// Runs one callback of a dialog; a dialog closed meanwhile is destroyed once no
// callback of it is on the stack any more.
int run_callback(Dialog* d, int event, EventRecord& record) {
    // The id outlives the dialog, so the dialog is looked up by it after the callback instead of
    // relying on the old pointer.
    const WindowId id = d->id;
    // Counts nested callbacks of one dialog. If a callback sends its own dialog an event, the
    // count is 2; a close at that depth just sets `closing`, and the outer call destroys the
    // dialog when the count is back at 0.
    ++d->in_callback;
    int keep = d->callback ? d->callback(event, record) : 1;
    d = find_window(id);
    if (!d) return keep;
    --d->in_callback;
    // A result of 0 closes the dialog without a close event; that event comes from
    // kit_close_window. For activate and close events the result is ignored.
    if (keep == 0 && event != k_event_activate && event != k_event_close) d->closing = true;
    if (d->closing && d->in_callback == 0) destroy(d);
    redraw();
    return keep;
}

// Treats a dialog marked as closing as already gone, though its object may still exist until its
// last callback returns.
Dialog* live(WindowId window) {
    Dialog* d = find_window(window);
    return d && !d->closing ? d : nullptr;
}

// Uses find_window rather than live(), so a callback can still read and set the controls of its
// dialog after that dialog has been marked as closing.
ControlState* control(WindowId window, int id) {
    Dialog* d = find_window(window);
    return d ? d->find(id) : nullptr;
}

void deliver_main(const EventRecord& record) {
    if (state().hooks.task_event) state().hooks.task_event(k_main_window, record);
}

}  // namespace

// If ids repeat, the first control wins. The pointer leads into `controls`, so it holds as long as
// that vector is not resized.
ControlState* Dialog::find(int control_id) {
    for (auto& c : controls)
        if (c.tmpl.id == control_id) return &c;
    return nullptr;
}

int xvterrno() { return state().xvterrno; }
const std::vector<Dialog*>& dialog_stack() { return state().stack; }
Dialog* find_window(WindowId window) {
    auto& dialogs = state().dialogs;
    auto it = dialogs.find(window);
    return it == dialogs.end() ? nullptr : it->second.get();
}
const MenuState& menu_state() {
    load_menu_state();
    return state().menu;
}
const MainDrawing& main_drawing() { return state().drawing; }
Rect main_window_rect() { return state().main_rect; }
int modal_depth() { return state().modal_depth; }
void set_backend(Backend* backend) { state().backend = backend; }
Backend* backend() { return state().backend; }

// Frees the dialogs without sending them close events and drops hooks, menu flags and drawing; the
// backend alone is carried over. Dialog pointers taken earlier are dead and ids start again at 2.
void reset() {
    Backend* keep = state().backend;
    state() = KitState{};
    state().backend = keep;
}

// Copies the template into a new dialog, registers it, sends the init event and, for a modal
// dialog, loops until it has closed. Returns 0 once the kit is terminated, so no dialog opens
// during cleanup.
int open_dialog_from(int kind, const resources::DialogTemplate& tmpl, DialogCallback callback) {
    KitState& s = state();
    if (s.terminated) {
        s.xvterrno = k_err_invalid;
        return 0;
    }
    auto d = std::make_unique<Dialog>();
    d->id = s.next_id++;
    d->resource = tmpl.number;
    d->modal = kind == k_kind_modal;
    d->tmpl = tmpl;
    d->callback = std::move(callback);
    for (const auto& c : tmpl.controls) {
        ControlState cs;
        cs.tmpl = c;
        cs.text = c.text;
        cs.enabled = !c.has_flag("disabled");
        cs.visible = !c.has_flag("hidden");
        d->controls.push_back(std::move(cs));
    }
    Dialog* raw = d.get();
    // Registered before the init event so that the callback can reach its own dialog and controls
    // by id. `raw` stays valid because moving the unique_ptr does not move the dialog.
    s.dialogs.emplace(raw->id, std::move(d));
    s.stack.push_back(raw);
    const WindowId id = raw->id;
    EventRecord init;
    init.window = id;
    run_callback(raw, k_event_init, init);
    // The init callback may already have closed the dialog, hence the new lookup. A focus it set
    // with kit_set_focus is kept; the default applies while the focus is still negative.
    if (Dialog* opened = live(id); opened && opened->focus < 0) move_focus(*opened, term::effective_focus(*opened));
    if (kind != k_kind_modal) return 1;
    // While this is above 0, input_menu ignores menu commands. It is a count because a modal
    // dialog can open another.
    ++s.modal_depth;
    while (live(id) && !s.terminated) {
        // Without a backend no input could ever end the loop, so the dialog is closed at once.
        if (s.backend) pump(-1);
        else kit_close_window(id);
    }
    --s.modal_depth;
    return 1;
}

// The template is looked up first, so an unknown resource reports k_err_resource even when the
// kind is wrong too.
int kit_open_dialog(int kind, int resource, DialogCallback callback) {
    const resources::DialogTemplate* tmpl = resources::dialog(resource);
    if (!tmpl) {
        state().xvterrno = k_err_resource;
        return 0;
    }
    if (kind != k_kind_modal && kind != k_kind_modeless) {
        state().xvterrno = k_err_argument;
        return 0;
    }
    return open_dialog_from(kind, *tmpl, std::move(callback));
}

void kit_close_window(WindowId window) {
    Dialog* d = live(window);
    if (!d) return;
    EventRecord record;
    record.window = window;
    // The close event goes out before `closing` is set, so functions that need a live dialog, such
    // as kit_get_title, still work inside the callback.
    run_callback(d, k_event_close, record);
    d = find_window(window);
    if (!d) return;
    d->closing = true;
    // When the call comes from one of the dialog's own callbacks, the count is not 0 and
    // run_callback frees the dialog later.
    if (d->in_callback == 0) destroy(d);
    redraw();
}

void kit_bring_to_front(WindowId window) {
    KitState& s = state();
    Dialog* d = live(window);
    if (!d) return;
    s.stack.erase(std::remove(s.stack.begin(), s.stack.end(), d), s.stack.end());
    s.stack.push_back(d);
    redraw();
}

// A disabled dialog gets no events from input_control and input_dialog_event, but kit_dialog_event
// and kit_close_window still reach it.
void kit_enable_window(WindowId window, bool on) {
    if (Dialog* d = live(window)) d->enabled = on;
    redraw();
}

void kit_show_window(WindowId window, bool on) {
    if (Dialog* d = live(window)) d->shown = on;
    redraw();
}

void kit_set_title(WindowId window, std::string_view title) {
    if (Dialog* d = live(window)) d->tmpl.caption = std::string(title);
    redraw();
}

std::string kit_get_title(WindowId window) {
    Dialog* d = live(window);
    return d ? d->tmpl.caption : std::string();
}

int kit_dialog_event(WindowId window, int event) {
    Dialog* d = live(window);
    if (!d) return 0;
    EventRecord record;
    record.window = window;
    run_callback(d, event, record);
    return 1;
}

// Searches from the back of the stack to the front, so of two dialogs with the same resource the
// rearmost is found.
WindowId kit_find_dialog(int resource) {
    for (Dialog* d : state().stack)
        if (d->resource == resource && !d->closing) return d->id;
    return 0;
}

bool kit_window_open(WindowId window) { return live(window) != nullptr; }

// Cuts the text at 255 bytes, not characters. No text_changed event is sent, so a callback can set
// text without being called again.
void kit_set_control_text(WindowId window, int id, std::string_view text) {
    if (ControlState* c = control(window, id)) {
        c->text = std::string(text.substr(0, 255));
        c->edit_selected = false;
    }
}

std::string kit_get_control_text(WindowId window, int id) {
    ControlState* c = control(window, id);
    // Cut here as well, because text copied from a template is stored at its full length.
    return c ? c->text.substr(0, 255) : std::string();
}

void kit_set_check(WindowId window, int id, bool on) {
    if (ControlState* c = control(window, id)) c->checked = on;
}

bool kit_get_check(WindowId window, int id) {
    ControlState* c = control(window, id);
    return c && c->checked;
}

// An id outside first..last clears the whole group. With 10, 12 and 11, control 11 is checked and
// 10 and 12 are cleared.
void kit_set_radio(WindowId window, int first, int last, int id) {
    Dialog* d = find_window(window);
    if (!d) return;
    for (auto& c : d->controls)
        if (c.tmpl.id >= first && c.tmpl.id <= last) c.checked = c.tmpl.id == id;
}

void kit_enable_control(WindowId window, int id, bool on) {
    if (ControlState* c = control(window, id)) c->enabled = on;
}

void kit_show_control(WindowId window, int id, bool on) {
    if (ControlState* c = control(window, id)) c->visible = on;
}

// An index out of range, or the one already focused, changes nothing, so an edit field keeps its
// cursor and selection.
void move_focus(Dialog& dialog, int index) {
    if (index < 0 || index >= static_cast<int>(dialog.controls.size()) || index == dialog.focus) return;
    dialog.focus = index;
    ControlState& c = dialog.controls[static_cast<std::size_t>(index)];
    c.edit_cursor = -1;
    if (c.tmpl.kind == resources::ControlKind::edit) c.edit_selected = !c.text.empty();
}

// Sets the index directly, so unlike move_focus it does not select an edit field's text. If ids
// repeat, the last match wins.
void kit_set_focus(WindowId window, int id) {
    Dialog* d = find_window(window);
    if (!d) return;
    for (std::size_t i = 0; i < d->controls.size(); ++i)
        if (d->controls[i].tmpl.id == id) d->focus = static_cast<int>(i);
}

void kit_select_edit_text(WindowId window, int id) {
    if (ControlState* c = control(window, id); c && c->tmpl.kind == resources::ControlKind::edit) {
        c->edit_selected = true;
        c->edit_cursor = -1;
    }
    redraw();
}

void kit_list_clear(WindowId window, int id) {
    if (ControlState* c = control(window, id)) {
        c->rows.clear();
        c->selected.clear();
        c->top_row = 0;
        c->caret_row = -1;
        c->show_row = -1;
    }
}

int kit_list_add(WindowId window, int id, int position, const std::vector<std::string>& texts) {
    ControlState* c = control(window, id);
    if (!c || c->tmpl.kind != resources::ControlKind::list) {
        state().xvterrno = k_err_argument;
        return 0;
    }
    // A negative position, or one past the end, appends.
    std::size_t at = position < 0 || static_cast<std::size_t>(position) > c->rows.size()
                         ? c->rows.size()
                         : static_cast<std::size_t>(position);
    c->rows.insert(c->rows.begin() + static_cast<std::ptrdiff_t>(at), texts.begin(), texts.end());
    // `selected` runs parallel to `rows` and has to grow at the same place. Inserting X at 1 into
    // A, B with B selected gives A, X, B and false, false, true, so the mark stays with B.
    c->selected.insert(c->selected.begin() + static_cast<std::ptrdiff_t>(at), texts.size(), false);
    return 1;
}

int kit_list_add(WindowId window, int id, int position, std::string_view text) {
    return kit_list_add(window, id, position, std::vector<std::string>{std::string(text)});
}

// A negative index sets or clears all rows. Other rows are not cleared when one is selected; the
// single-choice rule is applied in input_list_click.
void kit_list_select(WindowId window, int id, int index, bool on) {
    ControlState* c = control(window, id);
    if (!c) return;
    if (index < 0) {
        std::fill(c->selected.begin(), c->selected.end(), on);
        return;
    }
    if (static_cast<std::size_t>(index) < c->selected.size()) c->selected[static_cast<std::size_t>(index)] = on;
}

int kit_list_first_selected(WindowId window, int id) {
    ControlState* c = control(window, id);
    if (!c) return -1;
    for (std::size_t i = 0; i < c->selected.size(); ++i)
        if (c->selected[i]) return static_cast<int>(i);
    return -1;
}

int kit_list_selected_count(WindowId window, int id) {
    ControlState* c = control(window, id);
    return c ? static_cast<int>(std::count(c->selected.begin(), c->selected.end(), true)) : 0;
}

int kit_list_count(WindowId window, int id) {
    ControlState* c = control(window, id);
    return c ? static_cast<int>(c->rows.size()) : 0;
}

std::string kit_list_text(WindowId window, int id, int index) {
    ControlState* c = control(window, id);
    if (!c || index < 0 || static_cast<std::size_t>(index) >= c->rows.size()) return {};
    return c->rows[static_cast<std::size_t>(index)];
}

bool kit_list_is_selected(WindowId window, int id, int index) {
    ControlState* c = control(window, id);
    return c && index >= 0 && static_cast<std::size_t>(index) < c->selected.size() &&
           c->selected[static_cast<std::size_t>(index)];
}

void kit_list_show(WindowId window, int id, int index) {
    ControlState* c = control(window, id);
    if (!c || index < 0 || static_cast<std::size_t>(index) >= c->rows.size()) return;
    c->show_row = index;
    redraw();
}

// Freezes nest: two of them need two thaws. A thaw without a freeze leaves the count at 0.
void kit_list_freeze(WindowId window, int id) {
    if (ControlState* c = control(window, id)) ++c->frozen;
}

void kit_list_thaw(WindowId window, int id) {
    if (ControlState* c = control(window, id); c && c->frozen > 0) --c->frozen;
    redraw();
}

// Both ends are included, and first > last gives an empty list and true. The texts are gathered in
// a local list so that `out` is unchanged on failure.
bool kit_text_list(int first, int last, std::vector<std::string>& out) {
    std::vector<std::string> texts;
    for (int n = first; n <= last; ++n) {
        const std::string* t = resources::text(n);
        if (!t) {
            state().xvterrno = k_err_resource;
            return false;
        }
        texts.push_back(*t);
    }
    out = std::move(texts);
    return true;
}

bool load_text(int number, std::string& out) {
    const std::string* t = resources::text(number);
    if (!t) return false;
    out = *t;
    return true;
}

void kit_beep() {
    if (state().backend) state().backend->beep();
}

void kit_error_box(std::string_view text) { run_box(BoxKind::error, "OK", "", "", text); }
void kit_note_box(std::string_view text) { run_box(BoxKind::note, "OK", "", "", text); }
int kit_ask_box(std::string_view first, std::string_view second, std::string_view third, std::string_view text) {
    return run_box(BoxKind::question, first, second, third, text);
}

void kit_menu_enable(int command, bool on) {
    load_menu_state();
    state().menu.enabled[command] = on;
    redraw();
}

// A command without an entry counts as disabled. An item also needs its menu enabled: 271 is
// 0x10F, and masking with 0xFF00 gives menu 0x100, or 256. If that menu has no entry, the item's
// own flag decides.
bool kit_menu_enabled(int command) {
    load_menu_state();
    auto& enabled = state().menu.enabled;
    auto it = enabled.find(command);
    if (it == enabled.end() || !it->second) return false;
    if ((command & 0xFF) != 0) {
        auto top = enabled.find(command & 0xFF00);
        if (top != enabled.end() && !top->second) return false;
    }
    return true;
}

void kit_menu_check(int command, bool on) {
    load_menu_state();
    state().menu.checked[command] = on;
}

bool kit_menu_checked(int command) {
    load_menu_state();
    auto& checked = state().menu.checked;
    auto it = checked.find(command);
    return it != checked.end() && it->second;
}

// Callbacks, hooks and the signal handler can run before this returns, and may end the program, so
// a long operation should test kit_terminated afterwards. The counter lets calls nest.
void kit_process_events() {
    KitState& s = state();
    if (!s.backend || s.terminated) return;
    ++s.processing;
    pump(0);
    --s.processing;
}

bool processing_events() { return state().processing > 0; }

int kit_main(AppHooks hooks) {
    KitState& s = state();
    s.hooks = std::move(hooks);
    load_menu_state();
    if (s.hooks.startup) s.hooks.startup();
    // Ending during start-up counts as a failure, so a status of 0 is reported as 1.
    if (s.terminated) return s.exit_status != 0 ? s.exit_status : 1;
    // Set after startup has returned, so a kit_terminate called during start-up skips the cleanup
    // hook.
    s.started = true;
    kit_invalidate_main();
    while (!s.terminated) {
        if (s.backend) pump(-1);
        else break;
    }
    return s.exit_status;
}

// The first call decides the status; later ones return at once. `terminated` is set before cleanup
// runs, so a cleanup hook that calls this again does not recurse.
void kit_terminate(int status) {
    KitState& s = state();
    if (s.terminated) return;
    s.terminated = true;
    s.exit_status = status;
    if (s.started && !s.cleanup_done) {
        s.cleanup_done = true;
        if (s.hooks.cleanup) s.hooks.cleanup();
    }
    // Marking the dialogs lets nested modal loops unwind. They are not freed here, since their
    // callbacks may still be running.
    for (Dialog* d : s.stack) d->closing = true;
    // Comes last because a backend may end the process here.
    if (s.backend) s.backend->terminated();
}

int kit_exit_status() { return state().exit_status; }
void kit_permit_quit() { state().quit_permitted = true; }
void kit_on_signal(std::function<void(int)> handler) { state().on_signal = std::move(handler); }
bool kit_terminated() { return state().terminated; }
void kit_help() { run_help(); }

Rect kit_get_client_rect() {
    Rect r = state().main_rect;
    return Rect{0, 0, r.right - r.left, r.bottom - r.top};
}

void kit_move_window(Rect rect) { state().main_rect = rect; }

// Removes texts whose starting point lies in the rectangle; one that starts outside and reaches in
// stays. Right and bottom are exclusive: a fill from 0 to 12 removes a text at y 0 but not one at
// y 12.
void kit_fill_rect(Rect rect) {
    MainDrawing& d = state().drawing;
    for (auto it = d.texts.begin(); it != d.texts.end();) {
        auto [y, x] = it->first;
        bool inside = y >= rect.top && y < rect.bottom && x >= rect.left && x < rect.right;
        it = inside ? d.texts.erase(it) : std::next(it);
    }
    d.fills.push_back(rect);
    redraw();
}

// The key is y first, then x, the order kit_fill_rect unpacks. A second text at the same point
// replaces the first.
void kit_draw_text(int x, int y, std::string_view text) {
    state().drawing.texts[{y, x}] = std::string(text);
    redraw();
}

// Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10. "aé" is three
// bytes but two cells, so 16 pixels.
int kit_text_width(std::string_view text) {
    int cells = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++cells;
    return cells * 8;
}

// Calls the task hook directly instead of queueing, so a handler that called this on an update
// event would re-enter itself.
void kit_invalidate_main() {
    EventRecord record;
    record.window = k_main_window;
    record.kind = MainEventKind::update;
    deliver_main(record);
}

void input_control(WindowId window, int control_id, ControlAction action) {
    Dialog* d = live(window);
    if (!d || !d->enabled) return;
    ControlState* c = d->find(control_id);
    // An id with no matching control still goes through, so events such as k_event_ok reach
    // dialogs that have no such control.
    if (c && (!c->enabled || !c->visible)) return;
    EventRecord record;
    record.window = window;
    record.control_id = control_id;
    record.action = action;
    run_callback(d, control_id, record);
}

void input_list_click(WindowId window, int control_id, int row, bool double_click) {
    Dialog* d = live(window);
    ControlState* c = d ? d->find(control_id) : nullptr;
    if (!c || !c->enabled || row < 0 || static_cast<std::size_t>(row) >= c->rows.size()) return;
    const auto r = static_cast<std::size_t>(row);
    // The selection changes before the callback runs, so the callback sees the new state. In a
    // multiple list a click toggles the row, while a double click leaves it selected whatever the
    // clicks before it did.
    if (c->tmpl.has_flag("multiple")) {
        if (!double_click) c->selected[r] = !c->selected[r];
        else c->selected[r] = true;
    } else {
        std::fill(c->selected.begin(), c->selected.end(), false);
        c->selected[r] = true;
    }
    input_control(window, control_id, double_click ? ControlAction::double_clicked : ControlAction::selection_changed);
}

void input_edit_text(WindowId window, int control_id, const std::string& text) {
    Dialog* d = live(window);
    ControlState* c = d ? d->find(control_id) : nullptr;
    if (!c || !c->enabled) return;
    c->text = text.substr(0, 255);
    c->edit_selected = false;
    input_control(window, control_id, ControlAction::text_changed);
}

void input_dialog_event(WindowId window, int event, const EventRecord& record) {
    Dialog* d = live(window);
    if (!d || !d->enabled) return;
    // The callback takes a record it may change, so it gets a copy, with the window set to the one
    // addressed.
    EventRecord copy = record;
    copy.window = window;
    run_callback(d, event, copy);
}

void input_main_event(const EventRecord& record) {
    KitState& s = state();
    if (record.kind == MainEventKind::quit && record.query) {
        // Quitting takes two events. The first asks, and the handler agrees by calling
        // kit_permit_quit; the second, with `query` false, then tells it to quit. Clearing the
        // flag first keeps an earlier consent from counting.
        s.quit_permitted = false;
        deliver_main(record);
        if (s.quit_permitted && !s.terminated) {
            EventRecord end = record;
            end.query = false;
            deliver_main(end);
        }
        return;
    }
    deliver_main(record);
}

void input_menu(int command) {
    KitState& s = state();
    if (s.modal_depth > 0 || s.terminated || !kit_menu_enabled(command)) return;
    // Commands 271 and 5376 are handled by the kit itself and do not reach the task hook.
    if (command == 271) {
        run_about();
        return;
    }
    if (command == 5376) {
        kit_help();
        return;
    }
    EventRecord record;
    record.window = k_main_window;
    record.kind = MainEventKind::command;
    record.command = command;
    deliver_main(record);
}

// The dialog cannot refuse: its callback gets the close event, but the result is ignored.
void input_close(WindowId window) { kit_close_window(window); }

}  // namespace cfy::kit
