// Numbered texts and the small helpers every screen uses: text groups, choice lists,
// padding for centred headings, length-prefixed strings, code lists, and the uniform
// reactions to dialogs and list boxes that fail and to events a screen does not handle.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/kit.h"

namespace cfy::app {

// Resource text `number`; "%d Unknown getString" with the number when it does not exist.
[[nodiscard]] std::string getString(int number);
// Text base + index into `out` (at most size - 1 bytes); false when it does not exist.
[[nodiscard]] bool get_text_at(int base, int index, std::string& out, std::size_t size = 256);
[[nodiscard]] std::string message_text(int group, int number);

void trim_blanks(std::string& text);                   // spaces only
std::string& pad_text(std::string& text, int width, int mode);  // 0 trim, 1 centre, 2 right

using PString = std::vector<std::uint8_t>;             // length byte, then the characters
[[nodiscard]] PString to_pstring(std::string_view text);
[[nodiscard]] std::string from_pstring(const std::uint8_t* pstring);

// Code lists: the settings value of each item of a choice list, in list order.
using CodeList = std::vector<int>;
[[nodiscard]] int code_index(const CodeList& codes, int value);   // 0 when absent
[[nodiscard]] bool code_in_list(const CodeList& codes, int value);

// A one-of-N list box whose rows are texts first..last and whose values are `codes`.
class ChoiceList {
public:
    ChoiceList(int list_id, int first_text, int last_text, CodeList codes, std::string name)
        : m_id(list_id), m_first(first_text), m_last(last_text), m_codes(std::move(codes)), m_name(std::move(name)) {}
    void fill(kit::WindowId window, int current_value);
    // Keeps exactly one row selected and returns its code.
    [[nodiscard]] int read(kit::WindowId window);
    [[nodiscard]] int index() const { return m_index; }

private:
    int m_id;
    int m_first;
    int m_last;
    CodeList m_codes;
    std::string m_name;
    int m_index = -1;
};

void list_box_failed(std::string_view name);
void dialog_failed(int dialog);
void dialog_already_open(int dialog);
void unexpected_event(int dialog, int event, const kit::EventRecord& record);

// Four text slots shared by the name-conflict prompts.
void set_prompt_texts(std::string_view a, std::string_view b, std::string_view c, std::string_view d);
[[nodiscard]] std::string prompt_text(int slot);
void texts_reset();  // tests

}  // namespace cfy::app
