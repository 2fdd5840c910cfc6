// Holds one direction of the line to the speed of an 8N1 serial line: baud / 10 bytes a
// second. Credit is counted in exact integer units, so the rate holds over any length of
// transfer. While bytes are waiting the credit keeps accruing between wake-ups (a wake-up
// up to a second late loses nothing); an idle line banks at most one byte, so a burst
// after a pause goes no faster than a real line would.
#pragma once

#include "tools/linesim/time.h"

#include <cstddef>
#include <cstdint>

namespace linesim {

class TokenBucket {
public:
    // baud 0 means no limit: every byte may go at once.
    TokenBucket(std::uint32_t baud, TimePoint start);

    // Takes credit for up to `wanted` bytes at `now`; returns how many may go on the line.
    // Taking fewer than wanted marks the bucket as backlogged until the next call.
    [[nodiscard]] std::size_t take(std::size_t wanted, TimePoint now);

    // How long after `now` the next byte may go; zero when one may go now.
    [[nodiscard]] Duration wait_for_next(TimePoint now) const;

    // The line carries nothing for now: no credit is banked, and at the end of the rest
    // it starts again as an idle line does.
    void rest(TimePoint now);

    [[nodiscard]] bool limited() const { return m_baud != 0; }

private:
    [[nodiscard]] std::int64_t credit_at(TimePoint now) const;

    std::int64_t m_baud = 0;
    TimePoint m_updated{};
    // Unit: one bit-nanosecond (a nanosecond of line time at one bit a second).
    std::int64_t m_credit = 0;
    bool m_backlogged = false;
};

}  // namespace linesim
