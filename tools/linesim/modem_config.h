// How the simulated modem's far end behaves: what a dial gets, whether the far end calls
// in by itself, and how long the telephone side takes.
#pragma once

#include "tools/linesim/time.h"

#include <chrono>
#include <cstdint>

namespace linesim {

enum class DialOutcome { answer, busy, no_carrier, no_answer, no_dialtone };

struct ModemConfig {
    DialOutcome outcome = DialOutcome::answer;
    bool far_end_calls = false;  // the far end rings whenever it is present and the modem idles
    Duration ring_interval = std::chrono::seconds(2);
    Duration connect_delay = std::chrono::milliseconds(500);  // dialling or answering to carrier
    std::uint32_t line_baud = 0;                              // reported in CONNECT results; 0 reports no speed
};

}  // namespace linesim
