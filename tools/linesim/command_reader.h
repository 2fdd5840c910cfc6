// Gathers command lines from the bytes a computer types at the modem: everything up to
// "AT" (either case) is ignored, the line ends with the S3 character, the S5 character
// takes back the last one, other control characters are ignored.
#pragma once

#include "tools/linesim/modem_profile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace linesim {

struct CommandLine {
    std::string body;       // what followed "AT"
    bool too_long = false;  // more than k_max_body characters were typed
};

class CommandReader {
public:
    static constexpr std::size_t k_max_body = 255;

    // Returns the finished line when `byte` ends one.
    [[nodiscard]] std::optional<CommandLine> feed(std::uint8_t byte, const ModemProfile& profile);
    void reset();

private:
    enum class State { want_a, want_t, body };

    State m_state = State::want_a;
    CommandLine m_line;
};

}  // namespace linesim
