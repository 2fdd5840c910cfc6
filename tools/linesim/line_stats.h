// What one direction of the line did, and the report printed when the simulator ends.
#pragma once

#include "tools/linesim/time.h"

#include <cstdint>
#include <string>

namespace linesim {

struct DirectionStats {
    std::uint64_t bytes_in = 0;         // taken from the sending end onto the line
    std::uint64_t bytes_out = 0;        // handed to the receiving end
    std::uint64_t bits_flipped = 0;     // noise on bytes that got through
    std::uint64_t bytes_dropped = 0;    // lost to noise
    std::uint64_t bytes_discarded = 0;  // arrived while nobody listened (end closed, no carrier)
    std::uint64_t bytes_injected = 0;   // garbage put on the line by a burst
};

struct LineReport {
    DirectionStats a_to_b;
    DirectionStats b_to_a;
    Duration duration{};
};

// One "key=value" line per figure, so scripts can pick them out with grep.
[[nodiscard]] std::string format_report(const LineReport& report);

}  // namespace linesim
