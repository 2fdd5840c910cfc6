/*
 * Drives a modal dialog in which two list boxes narrow each other to formats that can be
 * translated in the chosen direction. Opening it copies the live Settings into a working copy held
 * in one shared state object. Each click reads the box back into that copy and rebuilds the list
 * on the other side. OK writes the copy back and Cancel drops it, while the two check boxes act on
 * the live Settings directly. The init event must come first, because the other handlers
 * dereference the working copy.
 */
#include "xfer/set_translators.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/texts.h"
#include "fs/remotefs.h"
#include "screens/dialogs.h"
#include "screens/modal.h"
#include "xfer/format_catalogue.h"
#include "xfer/transfer_flags.h"
#include "xfer/translator_table.h"

namespace cfy::xfer {

namespace {

// Control ids double as event numbers: a click on control 5 reaches set_translators_event as event
// 5.
constexpr int k_left_list = 5;
constexpr int k_right_list = 7;
constexpr int k_left_name = 11;
constexpr int k_right_name = 12;
constexpr int k_left_heading = 17;
constexpr int k_right_heading = 18;
constexpr int k_direction_text = 4;
constexpr int k_direction_button = 10;
constexpr int k_clear_button = 9;
constexpr int k_all_formats_left_box = 15;
constexpr int k_all_formats_right_box = 16;
constexpr int k_close_request = 1075;
constexpr int k_event_options_changed = 1201;

constexpr int k_missing_format_text = 702;
constexpr int k_answer_mode_text = 703;
constexpr int k_pc_heading_text = 704;
constexpr int k_mac_heading_text = 705;
// First of four consecutive texts, 751 to 754; show_direction picks one by adding 0 to 3.
constexpr int k_first_direction_text = 751;
constexpr int k_first_format_name = 2001;  // display name of catalogue entry 0

constexpr int k_heading_width = 23;
constexpr int k_centre = 1;

enum class Side { Left, Right };

// One side's offered formats in the order its list box shows them.
struct FormatList {
    // Kept index for index with ids, so a row number in the list box finds both the name and the
    // format.
    std::vector<std::string> names;
    std::vector<FormatId> ids;
    int choice = -1;  // list index of the current choice
};

// Shared by the whole screen, so only one instance can be open at a time. A window of 0 means
// closed.
struct SetTranslatorsState {
    kit::WindowId window = 0;
    std::optional<core::Settings> working;  // exists while the screen is open
    FormatList left;
    FormatList right;
};

SetTranslatorsState& state() {
    static SetTranslatorsState s;
    return s;
}

FormatList& list_of(Side side) { return side == Side::Left ? state().left : state().right; }
int list_id(Side side) { return side == Side::Left ? k_left_list : k_right_list; }
int name_control(Side side) { return side == Side::Left ? k_left_name : k_right_name; }
const char* list_name(Side side) { return side == Side::Left ? "Left Format" : "Right Format"; }

// Returns a reference so that callers can write the format through it as well as read it.
std::int16_t& format_of(Side side, core::Settings& s) { return side == Side::Left ? s.leftFormat : s.rightFormat; }

// Only the right side depends on PC-to-PC mode and the remote's state. Settings come in as a
// parameter because the lists need the working copy while translatorsValid needs the live one.
std::span<const FormatId> offered_on(Side side, const core::Settings& s) {
    const TransferFlags& flags = transfer_flags();
    if (side == Side::Left) return left_offered_formats(s.allFormatsLeft);
    return right_offered_formats(s.allFormatsRight, flags.pcToPcMode, fs::remotefs_state().remote_s7);
}

// A candidate is narrowed by the other side only when the other side was
// chosen first and holds a format.
bool pairs_with_other_side(Side side, FormatId candidate, const core::Settings& s) {
    // The left format is always the first argument, whichever side the candidate is on. With
    // firstSide right and a right format chosen, a left candidate must pair with it; with
    // firstSide left or none, every left candidate passes.
    if (side == Side::Left) {
        return s.firstSide != core::FirstSide::right || s.rightFormat == k_no_format ||
               isTranslationOffered(candidate, s.rightFormat, core::code(s.direction));
    }
    return s.firstSide != core::FirstSide::left || s.leftFormat == k_no_format ||
           isTranslationOffered(s.leftFormat, candidate, core::code(s.direction));
}

// Orders names without regard to letter case, so "dBase" sorts among the Ds.
bool name_before(const std::string& a, const std::string& b) {
    // Taking unsigned char matters: std::tolower is undefined for negative values, which a plain
    // char above 127 can give.
    auto lower = [](unsigned char c) { return std::tolower(c); };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
}

void insert_sorted(FormatList& list, std::string name, FormatId id) {
    // upper_bound puts a name equal to an existing one after it, so equal names keep their table
    // order.
    auto at = std::upper_bound(list.names.begin(), list.names.end(), name, name_before);
    // Taken before the insert, which invalidates the iterator; the id must land at the same
    // position as its name.
    const auto offset = at - list.names.begin();
    list.names.insert(at, std::move(name));
    list.ids.insert(list.ids.begin() + offset, id);
}

// Works out which side was chosen first. Once set, it stays until both formats are empty, so
// clearing one side alone does not hand the role over. If both formats are set and no side is
// recorded, it stays none and neither list is narrowed.
void normalise_first_side(core::Settings& s) {
    if (s.leftFormat == k_no_format && s.rightFormat == k_no_format) s.firstSide = core::FirstSide::none;
    if (s.firstSide != core::FirstSide::none) return;
    if (s.leftFormat == k_no_format) {
        if (s.rightFormat != k_no_format) s.firstSide = core::FirstSide::right;
    } else if (s.rightFormat == k_no_format) {
        s.firstSide = core::FirstSide::left;
    }
}

void show_padded(int control, std::string text) {
    kit::kit_set_control_text(state().window, control, core::pad_text(text, k_heading_width, k_centre));
}

// Takes the list box's selection as the side's choice: of two selected
// entries the one just clicked wins; none selected means no format.
void read_choice(Side side) {
    SetTranslatorsState& st = state();
    FormatList& list = list_of(side);
    const int id = list_id(side);
    // Example: row 2 is the current choice and the user clicks row 5. Both are selected, row 2 is
    // deselected, and the first selected row is then 5.
    if (kit::kit_list_selected_count(st.window, id) > 1 && list.choice >= 0)
        kit::kit_list_select(st.window, id, list.choice, false);
    const int first = kit::kit_list_first_selected(st.window, id);
    const bool known = first >= 0 && static_cast<std::size_t>(first) < list.ids.size();
    list.choice = known ? first : -1;
    format_of(side, *st.working) = known ? list.ids[static_cast<std::size_t>(first)] : k_no_format;
    show_padded(name_control(side), known ? list.names[static_cast<std::size_t>(first)] : std::string());
    // Must follow the write to the format: the first pick on an empty screen makes this side the
    // first one.
    normalise_first_side(*st.working);
}

void build_list(Side side) {
    SetTranslatorsState& st = state();
    core::Settings& w = *st.working;
    FormatList& list = list_of(side);
    const int id = list_id(side);
    // Also puts choice back to -1, so the read_choice call below does not deselect a row by its
    // old index.
    list = FormatList{};
    kit::kit_list_freeze(st.window, id);
    kit::kit_list_clear(st.window, id);

    const auto offered = offered_on(side, w);
    for (std::size_t i = 0; i < k_format_count; ++i) {
        const FormatId candidate = formatTable[i].id;
        if (!isOffered(offered, candidate) || !pairs_with_other_side(side, candidate, w)) continue;
        // The name text is found by table position, not by format id, so the texts from 2001 on
        // must follow the order of formatTable.
        insert_sorted(list, core::getString(k_first_format_name + static_cast<int>(i)), candidate);
    }
    if (!kit::kit_list_add(st.window, id, -1, list.names)) screens::list_box_failed(list_name(side));

    std::int16_t& chosen = format_of(side, w);
    // The earlier choice survives a rebuild only if its format is still listed; its row may have
    // moved.
    if (chosen != k_no_format) {
        auto at = std::find(list.ids.begin(), list.ids.end(), chosen);
        if (at != list.ids.end()) {
            list.choice = static_cast<int>(at - list.ids.begin());
            kit::kit_list_select(st.window, id, list.choice, true);
        }
    }
    // A single remaining format is chosen for the user. read_choice below then stores it like a
    // click.
    if (kit::kit_list_count(st.window, id) == 1) kit::kit_list_select(st.window, id, 0, true);
    if (kit::kit_list_selected_count(st.window, id) == 0) chosen = k_no_format;
    read_choice(side);
    if (list.choice >= 0) {
        kit::kit_list_select(st.window, id, list.choice, true);
        kit::kit_list_show(st.window, id, list.choice);  // a choice far down stays in sight
    }
    kit::kit_list_thaw(st.window, id);
}

// The side chosen first keeps its full list, so it is built first.
void rebuild_both() {
    // Building can drop or replace the first side's format, and the second list has to be narrowed
    // by the result rather than by the old value. With no first side, the right list goes first.
    if (state().working->firstSide == core::FirstSide::left) {
        build_list(Side::Left);
        build_list(Side::Right);
    } else {
        build_list(Side::Right);
        build_list(Side::Left);
    }
}

void show_direction() {
    // Right to left gives 751 and left to right 752; PC-to-PC mode adds 2, giving 753 and 754.
    const int n =
        (state().working->direction == core::Direction::left_to_right ? 1 : 0) + (transfer_flags().pcToPcMode ? 2 : 0);
    kit::kit_set_control_text(state().window, k_direction_text, core::getString(k_first_direction_text + n));
}

void show_all_formats_boxes() {
    const core::Settings& w = *state().working;
    kit::kit_set_check(state().window, k_all_formats_left_box, w.allFormatsLeft);
    kit::kit_set_check(state().window, k_all_formats_right_box, w.allFormatsRight);
}

void show_headings() {
    show_padded(k_left_heading, core::getString(k_pc_heading_text));
    show_padded(k_right_heading, core::getString(transfer_flags().pcToPcMode ? k_pc_heading_text : k_mac_heading_text));
    show_all_formats_boxes();
    show_direction();
}

void init(kit::WindowId window) {
    SetTranslatorsState& st = state();
    st.window = window;
    st.working = core::settings();
    normalise_first_side(*st.working);
    show_headings();
    build_list(Side::Left);
    build_list(Side::Right);
    kit::kit_set_focus(window, k_left_list);  // the user starts by choosing a format
}

// Brings the working copy in line with the live options. Returns early when nothing differs, which
// spares both lists a rebuild.
void take_over_all_formats() {
    core::Settings& w = *state().working;
    const core::Settings& live = core::settings();
    if (w.allFormatsLeft == live.allFormatsLeft && w.allFormatsRight == live.allFormatsRight) return;
    w.allFormatsLeft = live.allFormatsLeft;
    w.allFormatsRight = live.allFormatsRight;
    show_all_formats_boxes();
    rebuild_both();
}

// The option passed in belongs to the live Settings, so Cancel does not undo it. It has to be
// flipped before take_over_all_formats, which rebuilds only when it sees a difference from the
// working copy.
void toggle_all_formats(core::Flag& option, int box) {
    option = !option;
    kit::kit_set_check(state().window, box, option);
    take_over_all_formats();
}

// Has to run on each way of closing, since it ends the working copy and lowers
// translatorsIncomplete.
void release() {
    SetTranslatorsState& st = state();
    st.left = FormatList{};
    st.right = FormatList{};
    st.working.reset();
    st.window = 0;
    transfer_flags().translatorsIncomplete = 0;
}

// False, with the screen left as it is, while a side has no format.
bool accept() {
    read_choice(Side::Left);
    read_choice(Side::Right);
    const core::Settings& w = *state().working;
    if (w.leftFormat == k_no_format || w.rightFormat == k_no_format) {
        kit::kit_beep();
        kit::kit_note_box(core::getString(k_missing_format_text));
        return false;
    }
    core::Settings& live = core::settings();
    // The "All Formats" options are not copied because they are already live. The copying must be
    // finished before release, which destroys the object w refers to.
    live.direction = w.direction;
    live.leftFormat = w.leftFormat;
    live.rightFormat = w.rightFormat;
    live.firstSide = w.firstSide;
    release();
    return true;
}

// Raises the flag while the screen holds an unsaved change or the live Settings lack a format.
// Picking another left format sets it to 1; with both live formats set, picking the old one again
// returns it to 0. A difference in firstSide alone does not count.
void recompute_incomplete() {
    const core::Settings& w = *state().working;
    const core::Settings& live = core::settings();
    const bool incomplete = w.leftFormat != live.leftFormat || w.rightFormat != live.rightFormat ||
                            w.direction != live.direction || live.leftFormat == k_no_format ||
                            live.rightFormat == k_no_format;
    transfer_flags().translatorsIncomplete = incomplete ? 1 : 0;
}

}  // namespace

bool openSetTranslators() {
    if (core::settings().mode == core::k_mode_answer) {
        kit::kit_beep();
        kit::kit_error_box(core::getString(k_answer_mode_text));
        return false;
    }
    SetTranslatorsState& st = state();
    // The second test lets the screen open again when a remembered window id no longer belongs to
    // an open window.
    if (st.window != 0 && kit::kit_window_open(st.window)) {
        kit::kit_bring_to_front(st.window);
        return false;
    }
    return screens::run_modal(core::k_set_translators_dialog, set_translators_event);
}

// Looks at the live Settings only, so it works with the screen closed and ignores unsaved picks.
// The pair is tested whatever firstSide says.
bool translatorsValid() {
    const core::Settings& s = core::settings();
    return isOffered(offered_on(Side::Left, s), s.leftFormat) && isOffered(offered_on(Side::Right, s), s.rightFormat) &&
           isTranslationOffered(s.leftFormat, s.rightFormat, core::code(s.direction));
}

int set_translators_event(int event, kit::EventRecord& record) {
    SetTranslatorsState& st = state();
    switch (event) {
    case kit::k_event_init: init(record.window); break;
    case k_left_list:
        read_choice(Side::Left);
        // Only the opposite list is rebuilt. If its chosen format no longer pairs with the new
        // pick, that choice is lost.
        build_list(Side::Right);
        break;
    case k_right_list:
        read_choice(Side::Right);
        build_list(Side::Left);
        break;
    case k_clear_button:
        st.working->leftFormat = k_no_format;
        st.working->rightFormat = k_no_format;
        // With both formats empty this resets firstSide before the lists are built, so a format
        // picked automatically from a one-row list can become the first side.
        normalise_first_side(*st.working);
        build_list(Side::Left);
        build_list(Side::Right);
        break;
    case k_direction_text:
    case k_direction_button:
        st.working->direction = st.working->direction == core::Direction::left_to_right
                                    ? core::Direction::right_to_left
                                    : core::Direction::left_to_right;
        show_direction();
        normalise_first_side(*st.working);
        // Pairing depends on direction, so either list may change and either choice may drop out.
        rebuild_both();
        break;
    case k_all_formats_left_box: toggle_all_formats(core::settings().allFormatsLeft, k_all_formats_left_box); break;
    case k_all_formats_right_box: toggle_all_formats(core::settings().allFormatsRight, k_all_formats_right_box); break;
    case k_event_options_changed: take_over_all_formats(); break;
    case kit::k_event_ok:
        if (accept()) return 0;
        break;
    case kit::k_event_cancel:
    case kit::k_event_close:
    case k_close_request: release(); return 0;
    default: screens::other_event(core::k_set_translators_dialog, event, record); break;
    }
    // Closing paths return before this point, because release has emptied the working copy that
    // this call reads.
    recompute_incomplete();
    return 1;
}

// Replaces the state only; unlike release it leaves translatorsIncomplete as it was.
void set_translators_reset() { state() = SetTranslatorsState{}; }

}  // namespace cfy::xfer
