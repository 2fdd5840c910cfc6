// What every dialog shares: the one-of-N list box over numbered texts, and the uniform
// reactions to dialogs and list boxes that fail and to events a dialog does not handle.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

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
    template <typename E>
    requires std::is_enum_v<E>
    void fill(kit::WindowId window, E current_value) { fill(window, static_cast<int>(current_value)); }
    // Keeps exactly one row selected and returns its code.
    [[nodiscard]] int read(kit::WindowId window);
    // The same as the choice of the settings record that the code stands for.
    template <typename E>
    [[nodiscard]] E read_as(kit::WindowId window) {
        return static_cast<E>(read(window));
    }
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
// What a dialog does with an event it has no case for: a key beeps, activation changes
// nothing, anything else is traced as unexpected. Keeps the dialog open.
int other_event(int dialog, int event, const kit::EventRecord& record);

}  // namespace cfy::screens
