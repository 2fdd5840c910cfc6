// The command line of linesim.
#pragma once

#include "tools/linesim/line_direction.h"
#include "tools/linesim/modem_config.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace linesim {

struct Options {
    std::string a_path;
    std::string b_path;
    LineConfig line;
    bool modem = false;
    ModemConfig modem_config;
    std::string control_path;  // empty: no control FIFO
    std::string stats_path;    // empty: statistics on stdout only
    bool once = false;         // end when both ends have been used and are closed
    bool help = false;
    bool version = false;
};

struct ParseResult {
    std::optional<Options> options;  // set on success
    std::string error;               // set on failure
};

// `args` are the arguments after the program name. Accepts "--name value" and "--name=value",
// and a name shortened to any unambiguous start.
[[nodiscard]] ParseResult parse_options(std::span<const std::string_view> args);

[[nodiscard]] std::string usage_text();

}  // namespace linesim
