// What every dialog shares: the one-of-N list box over numbered texts, and the uniform
// reactions to dialogs and list boxes that fail and to events a dialog does not handle.
#pragma once

#include <string>
#include <string_view>

#include "core/texts.h"
#include "platform/kit/kit.h"

namespace cfy::screens {

using core::CodeList;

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
void dialogs_reset();  // tests

}  // namespace cfy::screens
