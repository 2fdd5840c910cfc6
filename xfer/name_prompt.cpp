/*
 * Puts up a modal prompt and keeps its edit field within the target side's naming rules by undoing
 * an entry that breaks them. askNewName builds one NamePrompt and lends it to the event callback,
 * which fills the field in init, records or restores the text in typed, and stores the answer in
 * confirm. The answer stays empty until confirm accepts a name, so Cancel and a prompt that never
 * ran both come back as no name.
 */
#include "xfer/name_prompt.h"

#include <string>

#include "core/resource_ids.h"
#include "core/texts.h"
#include "platform/cformat.h"
#include "screens/dialogs.h"
#include "screens/modal.h"
#include "xfer/name_limits.h"
#include "xfer/transfer_flags.h"

namespace cfy::xfer {

namespace {

constexpr int k_title = 4;
constexpr int k_source_name = 5;
constexpr int k_edit_field = 6;
constexpr int k_location = 7;
constexpr int k_edit_field_also = 20;  // the edit field's second notification

constexpr int k_title_format = 1412;
constexpr int k_pc_word = 1425;
constexpr int k_mac_word = 1426;

constexpr int k_prompt_width = 40;
constexpr int k_centre = 1;
constexpr std::size_t k_name_buffer_size = 256;

// One run of the prompt: what it shows, the engine's check and what the user chose.
struct NamePrompt {
    const NameQuestion& question;
    const NameCheck& check_name;
    // What typed puts back after a rejected entry; it starts as the proposal.
    std::string last_acceptable;  // at most k_name_buffer_size - 1 bytes
    std::optional<std::string> accepted;
};

bool dos_character(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    return std::string_view("@!#$%&()-_{}").find(c) != std::string_view::npos;
}

// Splits at the first dot, so a second dot lands in the extension and fails the character test:
// "A.B.C" is rejected, "README.TX" passes, and so does "README." while its extension is still to
// be typed. ".TXT" fails on its empty base.
bool dos_name_input(std::string_view text) {
    const std::size_t dot = text.find('.');
    const std::string_view base = text.substr(0, dot);
    if (base.empty() || base.size() > k_dos_base_max) return false;
    for (char c : base)
        if (!dos_character(c)) return false;
    if (dot == std::string_view::npos) return true;
    const std::string_view extension = text.substr(dot + 1);
    if (extension.size() > k_dos_extension_max) return false;
    for (char c : extension)
        if (!dos_character(c)) return false;
    return true;
}

std::string padded(std::string text) { return core::pad_text(text, k_prompt_width, k_centre); }

void init(NamePrompt& prompt, kit::WindowId window) {
    const std::string side = core::getString(target_is_pc() ? k_pc_word : k_mac_word);
    kit::kit_set_control_text(window, k_title, padded(cformat(core::getString(k_title_format), {side})));
    kit::kit_set_control_text(window, k_source_name, padded(std::string(prompt.question.source_name)));
    kit::kit_set_control_text(window, k_location, padded(std::string(prompt.question.location)));
    prompt.last_acceptable = std::string(prompt.question.proposed.substr(0, k_name_buffer_size - 1));
    kit::kit_set_control_text(window, k_edit_field, prompt.last_acceptable);
    kit::kit_set_focus(window, k_edit_field);
    kit::kit_select_edit_text(window, k_edit_field);  // typing replaces the proposal
}

// The field already holds the new text when this runs, so a rejected entry is undone by writing
// back the whole earlier text.
void typed(NamePrompt& prompt, kit::WindowId window) {
    const std::string text = kit::kit_get_control_text(window, k_edit_field);
    if (acceptable_name_input(text, target_is_pc())) {
        prompt.last_acceptable = text;
        return;
    }
    kit::kit_set_control_text(window, k_edit_field, prompt.last_acceptable);
    kit::kit_beep();
}

// True when the name was accepted and the prompt closes.
bool confirm(NamePrompt& prompt, kit::WindowId window) {
    std::string name = kit::kit_get_control_text(window, k_edit_field);
    // An empty name would create a file without a name.
    if (name.empty()) {
        kit::kit_beep();
        return false;
    }
    // The check comes last because it may put questions to the user; a result other than free
    // keeps the prompt open with the typed name in place. Without a check the name is accepted as
    // it stands.
    if (prompt.check_name && prompt.check_name(name) != NameState::free) return false;
    prompt.accepted = std::move(name);
    return true;
}

int handle_event(NamePrompt& prompt, int event, kit::EventRecord& record) {
    switch (event) {
    case kit::k_event_init: init(prompt, record.window); return 1;
    case k_edit_field:
    case k_edit_field_also: typed(prompt, record.window); return 1;
    case kit::k_event_ok: return confirm(prompt, record.window) ? 0 : 1;
    case kit::k_event_cancel: return 0;
    default: return screens::other_event(core::k_name_prompt_dialog, event, record);
    }
}

}  // namespace

// Empty text has to pass, or the user could not clear the field before typing another name;
// confirm is what turns an empty name away.
bool acceptable_name_input(std::string_view text, bool pc_target) {
    if (text.empty()) return true;
    if (pc_target) return dos_name_input(text);
    return text.find(':') == std::string_view::npos && text.size() <= k_mac_name_max;
}

std::optional<std::string> askNewName(const NameQuestion& question, const NameCheck& check_name) {
    NamePrompt prompt{question, check_name, {}, std::nullopt};
    screens::run_modal(core::k_name_prompt_dialog,
                       [&prompt](int event, kit::EventRecord& record) { return handle_event(prompt, event, record); });
    return prompt.accepted;
}

}  // namespace cfy::xfer
