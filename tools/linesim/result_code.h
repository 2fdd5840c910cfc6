// The modem's result codes and how they are sent: words (V1) or numbers (V0), none at all
// (Q1), and which of them the chosen result set (X0 to X4) can report.
#pragma once

#include "tools/linesim/modem_profile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace linesim {

enum class Result {
    ok = 0,
    connect = 1,
    ring = 2,
    no_carrier = 3,
    error = 4,
    no_dialtone = 6,
    busy = 7,
    no_answer = 8,
};

// What a result becomes at a result set: X0 and X1 report every failed call as NO CARRIER,
// X2 adds NO DIALTONE, X3 adds BUSY and NO ANSWER, X4 has them all.
[[nodiscard]] Result reported_result(Result result, int result_set);

// The bytes the modem sends for a result; empty under Q1. CONNECT carries the line speed
// from X1 on when connect_baud is not 0.
[[nodiscard]] std::string format_result(Result result, const ModemProfile& profile, std::uint32_t connect_baud = 0);

// Information text (I, S?), framed like a word result; shown under Q1 too.
[[nodiscard]] std::string format_info(std::string_view text, const ModemProfile& profile);

}  // namespace linesim
