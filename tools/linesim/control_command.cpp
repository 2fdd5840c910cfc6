/*
 * Turns one line of text into a command by trimming its blanks and looking for an exact,
 * case-sensitive match in a small table.
 */
#include "tools/linesim/control_command.h"

#include <array>
#include <utility>

namespace linesim {

std::optional<ControlCommand> parse_control_command(std::string_view line) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = line.find_first_not_of(blanks);
    // Leaving here on a blank line guarantees that find_last_not_of below finds something.
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // For " busy\n" first is 1 and the last non-blank is 4, giving length 4.
    line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
    static constexpr std::array<std::pair<std::string_view, ControlCommand>, 7> names = {{
        {"answer", ControlCommand::answer},
        {"busy", ControlCommand::busy},
        {"no-carrier", ControlCommand::no_carrier},
        {"no-answer", ControlCommand::no_answer},
        {"no-dialtone", ControlCommand::no_dialtone},
        {"ring", ControlCommand::ring},
        {"drop", ControlCommand::drop},
    }};
    for (const auto& [name, command] : names) {
        if (line == name) {
            return command;
        }
    }
    return std::nullopt;
}

}  // namespace linesim
