// The simulated modem's settings: the switches of the basic command set and the S registers.
#pragma once

#include "tools/linesim/time.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace linesim {

// S registers with a meaning here; the others are stored and read back only.
enum SRegister : std::size_t {
    s_auto_answer_rings = 0,
    s_ring_count = 1,
    s_escape_char = 2,
    s_carriage_return = 3,
    s_line_feed = 4,
    s_backspace = 5,
    s_comma_pause = 8,
    s_guard_time = 12,
};

struct ModemProfile {
    static constexpr std::size_t k_register_count = 100;
    static constexpr int k_highest_result_set = 4;

    // Factory settings: what Z, &F and a closed end A restore.
    ModemProfile();

    bool echo = true;                       // E
    bool quiet = false;                     // Q
    bool verbose = true;                    // V: word results; numeric when false
    int result_set = k_highest_result_set;  // X
    std::array<std::uint8_t, k_register_count> s{};

    [[nodiscard]] Duration guard_time() const {
        return std::chrono::milliseconds(20 * s[s_guard_time]);  // fiftieths of a second
    }
    [[nodiscard]] Duration comma_pause() const { return std::chrono::seconds(s[s_comma_pause]); }
};

}  // namespace linesim
