/*
 * Maps list box rows to setting codes and gives dialogs common ways to report trouble.
 * ChoiceList::fill loads the rows and remembers the current one, which read later uses to settle
 * on a single row when the control reports none or several. Failures beep and show a box, while
 * unexpected events are only traced.
 */
#include "screens/dialogs.h"

#include "diag/trace.h"
#include "platform/cformat.h"

namespace cfy::screens {

using core::code_index;
using core::message_text;

void ChoiceList::fill(kit::WindowId window, int current_value) {
    kit::kit_list_clear(window, m_id);
    std::vector<std::string> texts;
    // A failure to load the texts or to add them is reported under the list's name; the row is
    // still worked out and remembered.
    if (!kit::kit_text_list(m_first, m_last, texts) || !kit::kit_list_add(window, m_id, -1, texts))
        list_box_failed(m_name);
    m_index = code_index(m_codes, current_value);
    kit::kit_list_select(window, m_id, m_index, true);
}

// Settles on one row and returns its code. With codes {1, 2}, row 0 remembered and both rows
// selected, row 0 is deselected, row 1 is found and 2 is returned. With nothing selected the
// remembered row is selected again.
int ChoiceList::read(kit::WindowId window) {
    if (kit::kit_list_selected_count(window, m_id) != 1 && m_index >= 0)
        kit::kit_list_select(window, m_id, m_index, false);
    int index = kit::kit_list_first_selected(window, m_id);
    if (index < 0) index = m_index;
    // A list never filled, or a row beyond the codes, falls back to row 0.
    if (index < 0 || static_cast<std::size_t>(index) >= m_codes.size()) index = 0;
    m_index = index;
    kit::kit_list_select(window, m_id, index, true);
    // A list without codes yields 0 instead of indexing an empty vector.
    return m_codes.empty() ? 0 : m_codes[static_cast<std::size_t>(index)];
}

void list_box_failed(std::string_view name) {
    std::string text =
        cformat("Unable to create '%s' list box [%d %s]", {name, kit::xvterrno(), message_text(1, kit::xvterrno())});
    diag::trace_note(text);
    kit::kit_beep();
    kit::kit_error_box(text);
}

void dialog_failed(int dialog) {
    kit::kit_beep();
    kit::kit_error_box(cformat("Can not dislpay dialog %d [xvterrno=%d]", {dialog, kit::xvterrno()}));
}

void dialog_already_open(int dialog) {
    kit::kit_beep();
    kit::kit_note_box(cformat("Dialog %d is already Open [xvterrno=%d]", {dialog, kit::xvterrno()}));
}

void unexpected_event(int dialog, int event, const kit::EventRecord& record) {
    std::string name;
    switch (event) {
    case 0: name = "INIT"; break;
    case 1: name = "OK"; break;
    case 2: name = "CANCEL"; break;
    case 4: name = "NO"; break;
    case kit::k_event_icon: name = "ICON"; break;
    case kit::k_event_activate: name = "ACTIVATE"; break;
    case kit::k_event_close: name = "CLOSE"; break;
    // The mask keeps the hex part to two digits; key 20 is traced as 14.
    case kit::k_event_char: name = cformat("CHAR=%c<%02x>", {static_cast<char>(record.key), record.key & 0xFF}); break;
    default: name = "UNKNOWN"; break;
    }
    diag::trace_note(cformat("Unexpected Dialog %d Event = %d (%s)", {dialog, event, name}));
}

int other_event(int dialog, int event, const kit::EventRecord& record) {
    if (event == kit::k_event_char) kit::kit_beep();
    else if (event != kit::k_event_activate) unexpected_event(dialog, event, record);
    return 1;
}

}  // namespace cfy::screens
