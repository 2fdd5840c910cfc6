// Commands that disturb the line itself at run time, one per line on the control FIFO:
// a stall (no byte carried for a while, as a USB adapter that hangs or a port that
// sleeps), a burst of garbage, and a replug (an end's pseudo-terminal closed and made
// again under the same name, as an adapter unplugged and plugged back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace linesim {

// Which directions a stall or a burst acts on.
enum class Ways { both, a_to_b, b_to_a };

// When a burst goes on the line: at once, inside the next block a direction carries (once
// it has carried some of it and more is waiting), or in the next pause after one.
enum class BurstMoment { now, mid_block, between_blocks };

// The most a command may ask for: an hour of stall or of unplugging, a mebibyte of garbage.
inline constexpr std::int64_t k_most_command_ms = 3'600'000;
inline constexpr std::size_t k_most_burst_bytes = 1024 * 1024;

struct LineCommand {
    enum class Kind { stall, burst, replug };
    Kind kind = Kind::stall;
    std::int64_t ms = 0;     // stall: how long; replug: how long the end is away
    std::size_t bytes = 0;   // burst: how many random bytes
    Ways ways = Ways::both;  // stall and burst
    BurstMoment moment = BurstMoment::now;
    char end = 'a';  // replug: 'a' or 'b'
};

// "stall MS [a-to-b|b-to-a]", "burst N [a-to-b|b-to-a] [mid-block|between-blocks]",
// "replug [a|b] [MS]"; blanks around and between words are ignored. nullopt for anything
// else, numbers out of range included.
[[nodiscard]] std::optional<LineCommand> parse_line_command(std::string_view line);

}  // namespace linesim
