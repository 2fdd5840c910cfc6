#pragma once

// The name prompt of the naming phase: asks for the name of one new file. It
// shows the source name, the location text and the proposed name, and keeps
// the edit field to the naming rules of the target side while the user types.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cfy::xfer {

// What the prompt shows for one file.
struct NameQuestion {
    std::string_view source_name;
    std::string_view location;
    std::string_view proposed;
};

// What the engine's check says of a chosen name: free to use (or to be replaced), a
// file of the target folder has it and is to be kept, or an earlier file of the run
// has it.
enum class NameState { free = 0, exists = 1, duplicate = 2 };

// The engine's check of a chosen name, not quiet: it may ask the user (overwrite
// question, duplicate notice).
using NameCheck = std::function<NameState(std::string_view name)>;

// Runs the prompt modally: the accepted name, or none for Cancel, also when
// the prompt cannot be shown (reported).
[[nodiscard]] std::optional<std::string> askNewName(const NameQuestion& question, const NameCheck& check_name);

// Whether the edit field may hold this text while the user types: for a PC
// target a DOS name (1 to 8 characters, then "." and up to 3), for a
// Macintosh target no ":" and fewer than 32 characters. Empty is allowed.
[[nodiscard]] bool acceptable_name_input(std::string_view text, bool pc_target);

}  // namespace cfy::xfer
