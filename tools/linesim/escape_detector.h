// Watches the computer's data for the escape to command mode: a guard time of silence,
// three escape characters (S2) each within the guard time of the last, and another guard
// time of silence (S12, in fiftieths of a second). The escape characters are held back
// while the sequence may still complete: a completed escape never reaches the far end, a
// broken one is passed on late. S2 above 127 turns the escape off.
#pragma once

#include "tools/linesim/modem_profile.h"
#include "tools/linesim/time.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace linesim {

class EscapeDetector {
public:
    // Starts watching as the data mode begins at `now` (which counts as the last byte).
    void restart(TimePoint now);

    // Takes data bytes from the computer; appends what goes on the line now to `to_line`.
    void feed(std::span<const std::uint8_t> bytes, TimePoint now, const ModemProfile& profile,
              std::vector<std::uint8_t>& to_line);

    // Returns true when the escape has completed; a sequence that ran out of time is
    // released to `to_line`.
    [[nodiscard]] bool tick(TimePoint now, const ModemProfile& profile, std::vector<std::uint8_t>& to_line);

    // When tick next has something to decide.
    [[nodiscard]] std::optional<TimePoint> deadline(const ModemProfile& profile) const;

private:
    static constexpr int k_sequence_length = 3;

    void release(const ModemProfile& profile, std::vector<std::uint8_t>& to_line);

    TimePoint m_last_byte{};
    int m_held = 0;  // escape characters seen and held back so far
};

}  // namespace linesim
