// Commands that change the far end at run time, one per line on the control FIFO.
#pragma once

#include <optional>
#include <string_view>

namespace linesim {

enum class ControlCommand {
    answer,       // later dials connect
    busy,         // later dials get BUSY
    no_carrier,   // later dials get NO CARRIER
    no_answer,    // later dials get NO ANSWER
    no_dialtone,  // later dials get NO DIALTONE
    ring,         // the far end calls now
    drop,         // the far end hangs up (or stops calling)
};

// Leading and trailing blanks are ignored; nullopt for anything else.
[[nodiscard]] std::optional<ControlCommand> parse_control_command(std::string_view line);

}  // namespace linesim
