#include "xfer/name_prompt.h"

#include <string>

#include "core/resource_ids.h"
#include "core/texts.h"
#include "platform/cformat.h"
#include "screens/dialogs.h"
#include "screens/modal.h"
#include "xfer/transfer_flags.h"

namespace cfy::xfer {

namespace {

constexpr int kTitle = 4;
constexpr int kSourceName = 5;
constexpr int kEditField = 6;
constexpr int kLocation = 7;
constexpr int kEditFieldAlso = 20;  // the edit field's second notification

constexpr int kTitleFormat = 1412;
constexpr int kPcWord = 1425;
constexpr int kMacWord = 1426;

constexpr int kPromptWidth = 40;
constexpr int kCentre = 1;
constexpr std::size_t kNameBufferSize = 256;

constexpr std::size_t kDosBaseMax = 8;
constexpr std::size_t kDosExtensionMax = 3;
constexpr std::size_t kMacNameMax = 31;

// One run of the prompt: what it shows, the engine's check and what the user chose.
struct NamePrompt {
    const NameQuestion& question;
    const NameCheck& checkName;
    std::string lastAcceptable;  // at most kNameBufferSize - 1 bytes
    std::optional<std::string> accepted;
};

bool dosCharacter(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    return std::string_view("@!#$%&()-_{}").find(c) != std::string_view::npos;
}

bool dosNameInput(std::string_view text) {
    const std::size_t dot = text.find('.');
    const std::string_view base = text.substr(0, dot);
    if (base.empty() || base.size() > kDosBaseMax) return false;
    for (char c : base)
        if (!dosCharacter(c)) return false;
    if (dot == std::string_view::npos) return true;
    const std::string_view extension = text.substr(dot + 1);
    if (extension.size() > kDosExtensionMax) return false;
    for (char c : extension)
        if (!dosCharacter(c)) return false;
    return true;
}

std::string padded(std::string text) { return core::pad_text(text, kPromptWidth, kCentre); }

void init(NamePrompt& prompt, kit::WindowId window) {
    const std::string side = core::getString(targetIsPc() ? kPcWord : kMacWord);
    kit::kit_set_control_text(window, kTitle, padded(cformat(core::getString(kTitleFormat), {side})));
    kit::kit_set_control_text(window, kSourceName, padded(std::string(prompt.question.source_name)));
    kit::kit_set_control_text(window, kLocation, padded(std::string(prompt.question.location)));
    prompt.lastAcceptable = std::string(prompt.question.proposed.substr(0, kNameBufferSize - 1));
    kit::kit_set_control_text(window, kEditField, prompt.lastAcceptable);
    kit::kit_set_focus(window, kEditField);
    kit::kit_select_edit_text(window, kEditField);  // typing replaces the proposal
}

void typed(NamePrompt& prompt, kit::WindowId window) {
    const std::string text = kit::kit_get_control_text(window, kEditField);
    if (acceptableNameInput(text, targetIsPc())) {
        prompt.lastAcceptable = text;
        return;
    }
    kit::kit_set_control_text(window, kEditField, prompt.lastAcceptable);
    kit::kit_beep();
}

// True when the name was accepted and the prompt closes.
bool confirm(NamePrompt& prompt, kit::WindowId window) {
    std::string name = kit::kit_get_control_text(window, kEditField);
    // An empty name would create a file without a name.
    if (name.empty()) {
        kit::kit_beep();
        return false;
    }
    if (prompt.checkName && prompt.checkName(name) != 0) return false;
    prompt.accepted = std::move(name);
    return true;
}

int handle_event(NamePrompt& prompt, int event, kit::EventRecord& record) {
    switch (event) {
    case kit::k_event_init: init(prompt, record.window); return 1;
    case kEditField:
    case kEditFieldAlso: typed(prompt, record.window); return 1;
    case kit::k_event_ok: return confirm(prompt, record.window) ? 0 : 1;
    case kit::k_event_cancel: return 0;
    default: return screens::other_event(core::k_name_prompt_dialog, event, record);
    }
}

}  // namespace

bool acceptableNameInput(std::string_view text, bool pcTarget) {
    if (text.empty()) return true;
    if (pcTarget) return dosNameInput(text);
    return text.find(':') == std::string_view::npos && text.size() <= kMacNameMax;
}

std::optional<std::string> askNewName(const NameQuestion& question, const NameCheck& checkName) {
    NamePrompt prompt{question, checkName, {}, std::nullopt};
    screens::run_modal(core::k_name_prompt_dialog,
                       [&prompt](int event, kit::EventRecord& record) { return handle_event(prompt, event, record); });
    return prompt.accepted;
}

}  // namespace cfy::xfer
