/*
 * Drives a two-pane file screen in which the text of a row is the link back to its directory
 * entry: build_pane writes the rows from a side's request catalogue, and later actions classify
 * the text, strip its markers and look the name up again. Opening a folder or changing the volume
 * fills in the side's request, runs it and rebuilds that pane. The screen works from its own copy
 * of the settings, which apply_settings_change compares with the live ones to see what must be
 * redrawn. select_files_event receives the events and refreshes the status lines after most of
 * them; its init event must come first, as it stores the window the helpers draw in.
 */
#include "xfer/select_files.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/shell_hooks.h"
#include "core/texts.h"
#include "platform/cformat.h"
#include "screens/dialogs.h"
#include "screens/menus.h"
#include "xfer/ascii_case.h"
#include "xfer/connection.h"
#include "xfer/conversion_status.h"
#include "xfer/entry_lookup.h"
#include "xfer/format_catalogue.h"
#include "xfer/pane_filter.h"
#include "xfer/set_translators.h"
#include "xfer/transfer_engine.h"
#include "xfer/transfer_flags.h"

namespace cfy::xfer {

namespace {

constexpr int k_convert_button = 1;
constexpr int k_left_list = 5;
constexpr int k_right_list = 7;
constexpr int k_left_open = 9;
constexpr int k_right_open = 13;
constexpr int k_left_drive = 14;
constexpr int k_right_drive = 15;
constexpr int k_set_translators_button = 10;
constexpr int k_left_format_name = 11;
constexpr int k_right_format_name = 12;
constexpr int k_disconnect_button = 16;
constexpr int k_left_path = 17;
constexpr int k_right_path = 18;
constexpr int k_left_status = 19;
constexpr int k_right_status = 20;
constexpr int k_left_title = 21;
constexpr int k_right_title = 22;
constexpr int k_close_request = 1075;

constexpr int k_window_title_text = 800;
constexpr int k_selected_text = 801;
constexpr int k_available_text = 802;
constexpr int k_incomplete_text = 803;
constexpr int k_no_file_text = 804;
constexpr int k_cancel_text = 807;
constexpr int k_continue_text = 808;
constexpr int k_pc_files_text = 812;
constexpr int k_mac_files_text = 813;
constexpr int k_local_root_text = 851;  // then its parent entry
constexpr int k_remote_root_text = 861;
constexpr int k_pc_view_root_text = 871;
constexpr int k_first_direction_text = 751;

constexpr int k_title_width = 30;
constexpr int k_status_width = 27;
constexpr int k_centre = 1;
constexpr std::size_t k_path_shown = 30;
// Length past which path_line stops adding folders; it lies above k_path_shown, so a path cut off
// here is also too long to be shown in full.
constexpr std::size_t k_path_built = 50;

constexpr int k_ctrl_t = 20;
constexpr int k_continue_answer = 1;

enum class Side { Left, Right };

struct SelectFilesState {
    kit::WindowId window = 0;
    // The screen's own copy of the settings, empty until init; working() falls back to the live
    // settings until then.
    std::optional<core::Settings> working;
    std::string title;
    // Row numbers hold for one filling of the list, so build_pane sets these back to -1, meaning
    // no such row.
    int remembered_left = -1;  // row of the chosen root, parent or folder entry
    int remembered_right = -1;
};

SelectFilesState& state() {
    static SelectFilesState s;
    return s;
}

const core::Settings& working() {
    const SelectFilesState& st = state();
    return st.working ? *st.working : core::settings();
}

Side source_side() { return working().direction == core::Direction::left_to_right ? Side::Left : Side::Right; }
Side other_side(Side side) { return side == Side::Left ? Side::Right : Side::Left; }
int list_of(Side side) { return side == Side::Left ? k_left_list : k_right_list; }
int& remembered_of(Side side) { return side == Side::Left ? state().remembered_left : state().remembered_right; }
fs::FsRequest& request_of(Side side) { return side == Side::Left ? left_request() : right_request(); }
bool run_request(Side side) { return side == Side::Left ? runLeftRequest() : runRightRequest(); }
bool remote_view(Side side) { return side == Side::Right && !transfer_flags().pcToPcMode; }

std::string padded(std::string text, int width) { return core::pad_text(text, width, k_centre); }

void show(int control, std::string text, int width) {
    kit::kit_set_control_text(state().window, control, padded(std::move(text), width));
}

// The rows are gathered into a list of their own, so that selection_changed can deselect rows
// while it walks the result.
std::vector<int> selected_rows(Side side) {
    const kit::WindowId w = state().window;
    std::vector<int> rows;
    const int count = kit::kit_list_count(w, list_of(side));
    for (int i = 0; i < count; ++i)
        if (kit::kit_list_is_selected(w, list_of(side), i)) rows.push_back(i);
    return rows;
}

std::string row_text(Side side, int row) { return kit::kit_list_text(state().window, list_of(side), row); }

// Named rows count as directories here too, although open_selected opens nothing for them.
bool is_directory_row(RowKind kind) { return kind != RowKind::File; }

// Names in the order of the kit's sorted insertion: letter case aside, then
// byte for byte so that the order never depends on the listing's.
bool row_before(const std::string& a, const std::string& b) {
    const bool folded = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                     [](char x, char y) { return ascii_upper(x) < ascii_upper(y); });
    if (folded) return true;
    // The byte comparison is reached just for names that differ in letter case alone, which keeps
    // the order strict as the sort requires: "Read" comes before "read", while "b" against "A"
    // ends here with false.
    if (!equals_ignoring_ascii_case(a, b)) return false;
    return a < b;
}

// Called for entries that are not folders, hence the fixed false. In PC-to-PC mode the right pane
// holds PC names, so it goes through the PC filter with the right side's format.
bool listed(Side side, const fs::FileEntry& entry) {
    const core::Settings& w = working();
    if (side == Side::Left) return showsOnPcSide(false, entry.name, w.leftFormat, w.showAllFilesLeft);
    if (transfer_flags().pcToPcMode) return showsOnPcSide(false, entry.name, w.rightFormat, w.showAllFilesRight);
    return showsOnMacSide(false, entry.name, entry.type, entry.creator, w.rightFormat, w.showAllFilesRight);
}

int root_text_of(Side side) {
    if (side == Side::Left) return k_local_root_text;
    return transfer_flags().pcToPcMode ? k_pc_view_root_text : k_remote_root_text;
}

void show_path(Side side) {
    kit::kit_set_control_text(state().window, side == Side::Left ? k_left_path : k_right_path,
                              path_line(request_of(side), remote_view(side)));
}

void build_pane(Side side) {
    const kit::WindowId w = state().window;
    const int list = list_of(side);
    std::vector<std::string> folders;
    std::vector<std::string> files;
    for (const fs::FileEntry& e : request_of(side).catalogue) {
        // The markers are what classify_row and row_name undo later. The blank before a file name
        // also shields it: a file called ".profile" or "[old]" would otherwise be taken for the
        // parent row or a folder.
        if (e.kind == fs::KIND_FOLDER) folders.push_back("[ " + e.name + " ]");
        else if (listed(side, e)) files.push_back(" " + e.name);
    }
    std::stable_sort(folders.begin(), folders.end(), row_before);
    std::stable_sort(files.begin(), files.end(), row_before);
    // Root and parent rows are put in front after the sorting, so they keep the top two places,
    // and folders stay above files, which selection_changed relies on.
    std::vector<std::string> rows{core::getString(root_text_of(side)), core::getString(root_text_of(side) + 1)};
    rows.insert(rows.end(), folders.begin(), folders.end());
    rows.insert(rows.end(), files.begin(), files.end());

    kit::kit_list_freeze(w, list);
    kit::kit_list_clear(w, list);
    if (!kit::kit_list_add(w, list, -1, rows))
        screens::list_box_failed(side == Side::Left ? "Left File" : "Right File");
    kit::kit_list_thaw(w, list);
    // The refilled list has new row numbers, so the remembered one would point at an unrelated
    // row.
    remembered_of(side) = -1;
    show_path(side);
}

void build_both_panes() {
    build_pane(Side::Left);
    build_pane(Side::Right);
}

// Recomputes both lines from the current selection: the source side shows the number and size of
// its selected files, the other side the figure kept with its volume. Nothing is cached, so it can
// be called after any change.
void show_status_lines() {
    const Side source = source_side();
    fs::FsRequest& source_request = request_of(source);
    int files = 0;
    // With this start value 1535 bytes give 2047 / 1024 = 1, and 1536 bytes give 2048 / 1024 = 2.
    std::int64_t bytes = 512;  // so that half a K or more counts as one
    for (int row : selected_rows(source)) {
        const std::string text = row_text(source, row);
        if (classify_row(text) != RowKind::File) continue;
        // The row holds just a name, so the size comes from the entry; a row whose entry is not
        // found or is not a file is left out of both figures.
        const fs::FileEntry* e = find_exact_name(source_request.catalogue, row_name(text));
        if (e == nullptr || e->kind != fs::KIND_FILE) continue;
        ++files;
        bytes += e->size;
    }
    const std::string selected =
        files == 0 ? std::string()
                   : cformat(core::getString(k_selected_text), {files, static_cast<long long>(bytes / 1024)});
    // The first path entry is the volume itself. Without a path there is no figure to give and the
    // line is blanked.
    const fs::FileEntry* volume = request_of(other_side(source)).path.first();
    const std::string available =
        volume == nullptr ? std::string()
                          : cformat(core::getString(k_available_text), {static_cast<long>(volume->size / 1024)});
    show(source == Side::Left ? k_left_status : k_right_status, selected, k_status_width);
    show(source == Side::Left ? k_right_status : k_left_status, available, k_status_width);
}

// The id comes by value, so it does not depend on the entry it was read from, which may be
// replaced when the request runs. The pane is rebuilt whatever the outcome, from what the request
// then holds.
void open_folder_of(Side side, std::int32_t id) {
    fs::FsRequest& request = request_of(side);
    request.op = fs::FS_OPEN_FOLDER;
    request.arg = id;
    run_request(side);
    build_pane(side);
}

// The current folder is the path tail when one is set, otherwise the last path entry; the parent
// is the entry before it.
const fs::FileEntry* parent_of(const fs::FsRequest& request) {
    return request.path.before(request.pathTail != nullptr ? request.pathTail : request.path.last());
}

// Turns the first selected row into an entry to open: root and parent come from the path, a folder
// from the catalogue. File and named rows leave the target null, so that the selection is dropped
// and nothing is requested.
void open_selected(Side side) {
    const kit::WindowId w = state().window;
    const int first = kit::kit_list_first_selected(w, list_of(side));
    if (first < 0) return;
    const std::string text = row_text(side, first);
    const fs::FsRequest& request = request_of(side);
    const fs::FileEntry* target = nullptr;
    switch (classify_row(text)) {
    case RowKind::Root: target = request.path.first(); break;
    case RowKind::Parent: target = parent_of(request); break;
    case RowKind::Folder: {
        const fs::FileEntry* e = find_exact_name(request.catalogue, row_name(text));
        if (e != nullptr && e->kind == fs::KIND_FOLDER) target = e;
        break;
    }
    case RowKind::Named:
    case RowKind::File: break;
    }
    kit::kit_list_select(w, list_of(side), -1, false);
    if (target != nullptr) open_folder_of(side, target->id);
}

// Folders are chosen one at a time on either side; files only on the source
// side, and not together with a folder.
void selection_changed(Side side, const kit::EventRecord& record) {
    // The remembered row tells an old folder choice from a new one. With row 2 remembered and rows
    // 2 and 5, both folders, selected, row 2 is deselected and 5 becomes the remembered row. If
    // row 9, a file on the source side, is selected instead of 5, row 2 is dropped, the file stays
    // and nothing is remembered.
    const kit::WindowId w = state().window;
    const int list = list_of(side);
    int& remembered = remembered_of(side);
    const bool target = side != source_side();
    bool new_folder = false;
    for (int row : selected_rows(side)) {
        if (is_directory_row(classify_row(row_text(side, row)))) {
            if (row == remembered) kit::kit_list_select(w, list, row, false);
            else new_folder = true;
        } else if (new_folder) {
            kit::kit_list_select(w, list, row, false);
        } else if (target) {
            kit::kit_list_select(w, list, row, false);
            kit::kit_beep();
        }
    }
    remembered = new_folder ? kit::kit_list_first_selected(w, list) : -1;
    const bool open = record.action == kit::ControlAction::double_clicked || working().fastOpen == core::FastOpen::fast;
    // Opening comes last because it rebuilds the pane, after which the row numbers used above no
    // longer hold.
    if (new_folder && open) open_selected(side);
}

void next_volume(Side side) {
    request_of(side).op = fs::FS_NEXT_VOLUME;
    run_request(side);
    build_pane(side);
}

// Sets the state of every row, so that a selected folder, root or parent row is deselected in the
// same pass.
void select_all_files() {
    const Side source = source_side();
    const kit::WindowId w = state().window;
    const int count = kit::kit_list_count(w, list_of(source));
    for (int row = 0; row < count; ++row)
        kit::kit_list_select(w, list_of(source), row, classify_row(row_text(source, row)) == RowKind::File);
}

// The new files are on the side the run wrote to, so a left-to-right run concerns the right pane,
// and just when that side's option is on.
void show_new_files() {
    const core::Settings& w = working();
    std::optional<Side> side;
    if (w.direction == core::Direction::left_to_right && w.showNewFilesRight) side = Side::Right;
    if (w.direction == core::Direction::right_to_left && w.showNewFilesLeft) side = Side::Left;
    if (!side) return;
    // Reopening the current folder asks for its listing again, which is how files written since
    // then get into the catalogue. Without a current folder the pane is refilled from the
    // catalogue at hand.
    const fs::FileEntry* current = request_of(*side).pathTail;
    if (current == nullptr) build_pane(*side);
    else open_folder_of(*side, current->id);
}

// A translator choice made through the menu reaches the screen only here:
// the panes must show what the run will use before files are collected.
void take_live_translator_settings() {
    const core::Settings& live = core::settings();
    const core::Settings& w = working();
    if (live.direction != w.direction || live.leftFormat != w.leftFormat || live.rightFormat != w.rightFormat)
        apply_settings_change();
}

bool both_formats_chosen() {
    const core::Settings& w = working();
    return w.leftFormat != k_no_format && w.rightFormat != k_no_format;
}

// The live settings are compared with the screen's copy on return, so a changed format shows in
// the panes at once.
void choose_translators() {
    openSetTranslators();
    apply_settings_change();
}

// True when a run took place. A conversion without a format on either side cannot
// succeed (the Set Translators screen may have been cancelled when it opened at
// connect), so none is started: the user is asked and sent to Set Translators.
bool convert_and_transfer_pressed() {
    take_live_translator_settings();
    // Either condition brings up the question, but they differ after Continue: with both formats
    // chosen the run goes ahead although the flag is set, while a missing format leads to Set
    // Translators and no run.
    if (transfer_flags().translatorsIncomplete != 0 || !both_formats_chosen()) {
        const int answer = kit::kit_ask_box(core::getString(k_cancel_text), core::getString(k_continue_text), "",
                                            core::getString(k_incomplete_text));
        if (answer != k_continue_answer) return false;
    }
    if (!both_formats_chosen()) {
        choose_translators();
        return false;
    }
    // Done here because the event handler skips its own refresh after a run.
    show_status_lines();
    const Side source = source_side();
    // Row texts are handed to the engine, not row numbers, which are valid just until the pane is
    // next rebuilt.
    std::vector<std::string> rows;
    for (int row : selected_rows(source)) {
        std::string text = row_text(source, row);
        if (classify_row(text) == RowKind::File) rows.push_back(std::move(text));
    }
    if (rows.empty()) {
        kit::kit_beep();
        kit::kit_error_box(core::getString(k_no_file_text));
        return false;
    }
    // Opened before this window is disabled, so a failure can return with nothing to restore.
    if (!openConversionStatus()) return false;
    const kit::WindowId w = state().window;
    // From here to the end of the run this window takes no input and the menus follow the status
    // screen. Both are put back afterwards; an early return added in between would leave the
    // window disabled.
    kit::kit_enable_window(w, false);
    screens::menu_state(core::k_conversion_status_dialog);
    kit::kit_process_events();
    convertAndTransfer(rows);
    screens::menu_state(core::k_select_files_dialog);
    kit::kit_enable_window(w, true);
    return true;
}

void character(const kit::EventRecord& record) {
    // The key combination is taken even when no hook is installed: nothing opens then, and there
    // is no beep.
    if (record.key == k_ctrl_t && record.shift && record.control) {
        if (const auto& open = core::shell_hooks().open_trace_options) open();
    } else if (record.key == kit::k_key_f1) {
        kit::kit_help();
    } else {
        kit::kit_beep();
    }
}

void init(kit::WindowId window) {
    SelectFilesState& st = state();
    // The window and the settings copy are stored first, since show() and working() read them in
    // the steps that follow.
    st.window = window;
    st.working = core::settings();
    show(k_left_title, core::getString(k_pc_files_text), k_title_width);
    show(k_right_title, core::getString(k_mac_files_text), k_title_width);
    if (transfer_flags().pcToPcMode) clear_pc_to_pc_mode();
    // Formats are asked for before the panes are filled, because the filters depend on them. If
    // one is still missing afterwards the screen opens all the same, and the convert button asks
    // again.
    if (st.working->leftFormat == k_no_format || st.working->rightFormat == k_no_format) {
        transfer_flags().translatorsIncomplete = k_translators_unchecked;
        choose_translators();
    }
    show_select_files_titles();
    build_both_panes();
    show_status_lines();
}

}  // namespace

// The first character decides, and for "[" the second as well: "[..]" is the parent and "[/]" the
// root, but "[ .x ]" is a folder because a blank follows the bracket. File rows made by build_pane
// begin with a blank and end in the default case.
RowKind classify_row(std::string_view row) {
    if (row.empty()) return RowKind::File;
    switch (row[0]) {
    case '/':
    case '\\': return RowKind::Root;
    case '.': return RowKind::Parent;
    case '<': return RowKind::Named;
    case '[': {
        const char next = row.size() > 1 ? row[1] : ' ';
        if (next == '.') return RowKind::Parent;
        if (next == '/' || next == '\\') return RowKind::Root;
        return RowKind::Folder;
    }
    default: return RowKind::File;
    }
}

// Reverses the markers of build_pane: "[ Docs ]" gives "Docs" and " a.txt" gives "a.txt". Brackets
// without inner blanks are accepted too, and one closing marker at most is removed, so a folder
// name that itself ends in "]" survives. Other rows lose their first character.
std::string row_name(std::string_view row) {
    if (classify_row(row) == RowKind::Folder) {
        row.remove_prefix(row.size() > 1 && row[1] == ' ' ? 2 : 1);
        if (row.ends_with(" ]")) row.remove_suffix(2);
        else if (row.ends_with("]")) row.remove_suffix(1);
        return std::string(row);
    }
    if (!row.empty()) row.remove_prefix(1);
    return std::string(row);
}

std::string path_line(const fs::FsRequest& request, bool remote_volume) {
    std::string text;
    std::string first;
    const fs::FileEntry* volume = request.path.first();
    for (const fs::FileEntry& e : request.path) {
        if (text.size() > k_path_built) break;
        // The volume is told apart by address, not by name, so a folder that has the volume's name
        // still gets its separator.
        if (&e != volume) text += '\\';
        text += e.name;
        if (&e == volume) {
            if (remote_volume) text += ':';
            first = text;
        }
    }
    const fs::FileEntry* current = request.pathTail != nullptr ? request.pathTail : request.path.last();
    // A path over 30 characters keeps its two ends: on a remote volume "HD" with the current
    // folder "Letters" it becomes "HD:\...\Letters". Should that still be too long, the next line
    // cuts it at 30.
    if (text.size() > k_path_shown && current != nullptr) text = first + "\\...\\" + current->name;
    text.resize(std::min(text.size(), k_path_shown));
    return padded(text, k_title_width);
}

bool open_select_files() {
    if (kit::kit_open_dialog(kit::k_kind_modeless, core::k_select_files_dialog, select_files_event)) return true;
    screens::dialog_failed(core::k_select_files_dialog);
    return false;
}

// The kit is asked as well, because the stored handle can outlast the window; callers get 0 in
// that case.
kit::WindowId select_files_window() {
    const kit::WindowId w = state().window;
    return w != 0 && kit::kit_window_open(w) ? w : 0;
}

const std::string& select_files_title() { return state().title; }

void show_select_files_titles() {
    SelectFilesState& st = state();
    if (st.window == 0) return;
    const core::Settings& w = working();
    const bool pc_view = transfer_flags().pcToPcMode;
    // Index of one of four consecutive texts: right to left gives 751, left to right 752, and the
    // PC view adds 2, for 753 and 754.
    const int direction = (w.direction == core::Direction::left_to_right ? 1 : 0) + (pc_view ? 2 : 0);
    st.title = cformat(core::getString(k_window_title_text), {core::getString(k_first_direction_text + direction)});
    kit::kit_set_title(st.window, st.title);
    show(k_left_title, core::getString(k_pc_files_text), k_title_width);
    show(k_right_title, core::getString(pc_view ? k_pc_files_text : k_mac_files_text), k_title_width);
    // A side without a format keeps the text its control already has.
    if (w.leftFormat != k_no_format) show(k_left_format_name, std::string(formatName(w.leftFormat)), k_title_width);
    if (w.rightFormat != k_no_format) show(k_right_format_name, std::string(formatName(w.rightFormat)), k_title_width);
}

void rebuild_right_pane() {
    if (state().window != 0) build_pane(Side::Right);
}

void apply_settings_change() {
    SelectFilesState& st = state();
    if (st.window == 0) return;
    // Has to be a copy: working() refers to the very object the next line overwrites, and through
    // a reference the comparisons below would find no difference.
    const core::Settings old = working();
    st.working = core::settings();
    const core::Settings& now = *st.working;
    if (old.direction != now.direction) {
        show_select_files_titles();
        build_both_panes();
        return;
    }
    // A rebuild loses the pane's selection, so only a side whose format or show-all option changed
    // is rebuilt. A new direction swaps the roles of the sides and has rebuilt both above.
    const bool left = old.leftFormat != now.leftFormat || old.showAllFilesLeft != now.showAllFilesLeft;
    const bool right = old.rightFormat != now.rightFormat || old.showAllFilesRight != now.showAllFilesRight;
    if (left || right) show_select_files_titles();
    if (left) build_pane(Side::Left);
    if (right) build_pane(Side::Right);
}

void release_select_files() { state() = SelectFilesState{}; }

// Cases that break go on to the status line refresh and return 1; those that return directly skip
// it. The closing cases return 0 and must not reach the refresh, which would write to a window
// that is going away.
int select_files_event(int event, kit::EventRecord& record) {
    SelectFilesState& st = state();
    switch (event) {
    case kit::k_event_init: init(record.window); return 1;
    case k_convert_button:
        if (convert_and_transfer_pressed()) return 1;
        break;
    // Refilling the lists is what clears the selection on both sides.
    case kit::k_event_cancel:
    case k_event_deselect_all: build_both_panes(); break;
    case k_left_list: selection_changed(Side::Left, record); break;
    case k_right_list: selection_changed(Side::Right, record); break;
    case k_left_open: open_selected(Side::Left); break;
    case k_right_open: open_selected(Side::Right); break;
    case k_left_drive: next_volume(Side::Left); break;
    case k_right_drive: next_volume(Side::Right); break;
    case k_set_translators_button: choose_translators(); break;
    case k_event_display_changed: apply_settings_change(); break;
    case k_event_select_all: select_all_files(); break;
    case k_event_show_new_files: show_new_files(); break;
    // Takes over the settings without redrawing the panes, unlike the display change above, which
    // compares first and rebuilds.
    case k_event_settings_changed: st.working = core::settings(); break;
    case k_event_right_to_pc: enterPcToPcMode(); break;
    case k_event_right_to_remote: leavePcToPcMode(); break;
    case k_disconnect_button:
    case kit::k_event_close:
        if (st.window != 0) endConnection();
        return 0;
    // Forgets the window without ending the connection; with the handle at 0 the title, right pane
    // and settings updates do nothing.
    case k_close_request: st.window = 0; return 0;
    case kit::k_event_activate: break;
    case kit::k_event_char: character(record); break;
    default: screens::unexpected_event(core::k_select_files_dialog, event, record); break;
    }
    show_status_lines();
    return 1;
}

void select_files_reset() { state() = SelectFilesState{}; }

}  // namespace cfy::xfer
