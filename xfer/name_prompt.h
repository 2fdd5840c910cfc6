#pragma once

// The name prompt of the naming phase (dialog 275): asks for the name of one
// new file. It reads the source name, the location text and the proposed
// name from prompt texts 0, 1 and 2, and keeps the edit field to the naming
// rules of the target side while the user types.

#include <functional>
#include <string_view>

#include "platform/kit/kit.h"

namespace cfy::xfer {

inline constexpr int kNamePromptDialog = 275;
inline constexpr int kNameOk = 1;
inline constexpr int kNameCancel = 2;

// The engine's check of a chosen name, not quiet: 0 accepted, 1 a file of
// that name exists and is not to be replaced, 2 an earlier file of the run
// has it. It may ask the user (overwrite question, duplicate notice).
using NameCheck = std::function<int(std::string_view name)>;

// Runs the prompt modally. 1 (OK): the accepted name is prompt text 2, the
// other prompt texts are empty. 2 (Cancel), also when the prompt cannot be
// shown (reported); the prompt texts are then as they were.
[[nodiscard]] int askNewName(const NameCheck& checkName);

// Whether the edit field may hold this text while the user types: for a PC
// target a DOS name (1 to 8 characters, then "." and up to 3), for a
// Macintosh target no ":" and fewer than 32 characters. Empty is allowed.
[[nodiscard]] bool acceptableNameInput(std::string_view text, bool pcTarget);

// The dialog's callback.
int namePromptEvent(int event, kit::EventRecord& record);

void namePromptReset();  // tests

}  // namespace cfy::xfer
