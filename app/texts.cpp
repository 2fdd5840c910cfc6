/*
 * Looks up numbered texts, reshapes strings for display or length-prefixed storage, and ties list
 * box rows to settings codes. Lookups that miss yield a readable substitute or false, so callers
 * need no null checks. A ChoiceList is filled first and read afterwards; it remembers the last
 * valid row as the fallback for the next read. The failure helpers turn the kit's error number
 * into a message box. The only state shared between calls here is the four prompt slots.
 */
#include "app/texts.h"

#include <algorithm>

#include "diag/trace.h"
#include "platform/cformat.h"
#include "resources/resources.h"

namespace cfy::app {

namespace {

struct TextsState {
    std::array<std::string, 4> prompts;
};

// Built on first use, so it does not depend on the order in which other files' statics are set up.
TextsState& state() {
    static TextsState s;
    return s;
}

struct Message {
    int group;
    int number;
    const char* text;
};
constexpr Message k_messages[] = {
    {0, 0, "Unknown Message %d, %d"}, {1, 0, "Unknown xvterrno Error"}, {1, 1, "Out of Memory"},
    {1, 2, "Can Not Load Resource"},  {1, 3, "Invalid Operation"},      {1, 4, "Bad Argument"},
    {1, 5, "I/O Error"},              {1, 6, "Something Not Found"},
};

}  // namespace

std::string getString(int number) {
    const std::string* t = resources::text(number);
    return t ? *t : cformat("%d Unknown getString", {number});
}

// A missing text leaves `out` untouched. The size counts a terminator as a C buffer would: 256
// keeps 255 bytes, and both 1 and 0 give an empty string.
bool get_text_at(int base, int index, std::string& out, std::size_t size) {
    const std::string* t = resources::text(base + index);
    if (!t) return false;
    out = t->substr(0, size > 0 ? size - 1 : 0);
    return true;
}

std::string message_text(int group, int number) {
    for (const auto& m : k_messages)
        if (m.group == group && m.number == number) return m.text;
    return cformat("Unknown Message %d, %d", {group, number});
}

void trim_blanks(std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    // Empty or all-blank text has no first character to cut from; substr would throw with npos.
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    std::size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
}

// Widths are in the kit's units, with the field measured as `width` digits "0". An unknown mode
// returns the text as it came, not even trimmed.
std::string& pad_text(std::string& text, int width, int mode) {
    if (mode != 0 && mode != 1 && mode != 2) return text;
    const int s = kit::kit_text_width(" ");
    const int z = kit::kit_text_width("0");
    const int field = width * z;
    std::string copy = text;
    trim_blanks(copy);
    const int w = kit::kit_text_width(copy);
    // Text too wide for the field is trimmed but never cut.
    if (w > field || mode == 0) {
        text = copy;
        return text;
    }
    const int slack = field - w;
    // The correction shrinks the goal for a large slack and widens it once slack is 116 or less,
    // where it turns negative. With slack 305 and a space 4 wide, c is 20: centring aims at 152 -
    // 20 = 132, right alignment at 305 - 20 - 4 = 281.
    const int c = (slack - 125) / 9;
    const int goal = mode == 1 ? slack / 2 - c : slack - c - s;
    int n = 0;
    // Rounds up to whole spaces: 132 at 4 each gives 33. The test on s also keeps a zero width
    // from dividing.
    if (goal > 0 && s > 0) n = (goal + s - 1) / s;
    text = std::string(static_cast<std::size_t>(n), ' ') + copy;
    return text;
}

PString to_pstring(std::string_view text) {
    // One length byte can count no further than 255, so longer text is cut there.
    std::size_t n = std::min<std::size_t>(text.size(), 255);
    PString p;
    p.reserve(n + 1);
    p.push_back(static_cast<std::uint8_t>(n));
    p.insert(p.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    return p;
}

// The caller must supply as many bytes after the length byte as it states; zero bytes among them
// are kept.
std::string from_pstring(const std::uint8_t* pstring) {
    return std::string(reinterpret_cast<const char*>(pstring + 1), pstring[0]);
}

// Absent and first both give 0; code_in_list tells them apart.
int code_index(const CodeList& codes, int value) {
    auto it = std::find(codes.begin(), codes.end(), value);
    return it == codes.end() ? 0 : static_cast<int>(it - codes.begin());
}

bool code_in_list(const CodeList& codes, int value) {
    return std::find(codes.begin(), codes.end(), value) != codes.end();
}

void ChoiceList::fill(kit::WindowId window, int current_value) {
    kit::kit_list_clear(window, m_id);
    // A failed text lookup skips the add. Either failure is reported, yet the index is still set,
    // so a later read has a row to fall back on.
    std::vector<std::string> texts;
    if (!kit::kit_text_list(m_first, m_last, texts) || !kit::kit_list_add(window, m_id, -1, texts))
        list_box_failed(m_name);
    m_index = code_index(m_codes, current_value);
    kit::kit_list_select(window, m_id, m_index, true);
}

int ChoiceList::read(kit::WindowId window) {
    if (kit::kit_list_selected_count(window, m_id) != 1 && m_index >= 0)
        kit::kit_list_select(window, m_id, m_index, false);
    int index = kit::kit_list_first_selected(window, m_id);
    // Without a selection the remembered row counts; an index still negative or beyond the codes
    // becomes row 0.
    if (index < 0) index = m_index;
    if (index < 0 || static_cast<std::size_t>(index) >= m_codes.size()) index = 0;
    m_index = index;
    kit::kit_list_select(window, m_id, index, true);
    return m_codes.empty() ? 0 : m_codes[static_cast<std::size_t>(index)];
}

void list_box_failed(std::string_view name) {
    std::string text = cformat("Unable to create '%s' list box [%d %s]",
                               {name, kit::xvterrno(), message_text(1, kit::xvterrno())});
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
    // Only this case reads the record; key 0x41 shows as CHAR=A<41>.
    case kit::k_event_char: name = cformat("CHAR=%c<%02x>", {static_cast<char>(record.key), record.key & 0xFF}); break;
    default: name = "UNKNOWN"; break;
    }
    diag::trace_note(cformat("Unexpected Dialog %d Event = %d (%s)", {dialog, event, name}));
}

// Copies all four texts, so the views may end with the call.
void set_prompt_texts(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
    state().prompts = {std::string(a), std::string(b), std::string(c), std::string(d)};
}

std::string prompt_text(int slot) {
    if (slot < 0 || slot > 3) return {};
    return state().prompts[static_cast<std::size_t>(slot)];
}

void texts_reset() { state() = TextsState{}; }

}  // namespace cfy::app
