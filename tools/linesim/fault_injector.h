// Line noise for one direction: loses whole bytes with probability drop_rate per byte and
// flips bits with probability bit_error_rate per bit of the bytes that get through. The
// draws come from a private generator seeded per run and per direction, and the gaps
// between faults are drawn rather than each byte, so the faults hit the same byte
// positions however the stream is cut into reads.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace linesim {

struct FaultRates {
    double bit_error_rate = 0.0;
    double drop_rate = 0.0;
};

struct FaultCounts {
    std::uint64_t bits_flipped = 0;
    std::uint64_t bytes_dropped = 0;
};

class FaultInjector {
public:
    // stream_id tells the two directions apart, so each has its own sequence for one seed.
    FaultInjector(FaultRates rates, std::uint64_t seed, std::uint32_t stream_id);

    // Appends to `out` what the line makes of `in`.
    void apply(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

    [[nodiscard]] const FaultCounts& counts() const { return m_counts; }

private:
    // Number of trials before the next fault for one fault kind.
    class Gap {
    public:
        Gap(double rate, std::uint64_t seed, std::uint32_t stream_id, std::uint32_t purpose);
        [[nodiscard]] std::uint64_t draw();

    private:
        double m_rate = 0.0;
        std::mt19937_64 m_generator;
    };

    Gap m_drop_gap;
    Gap m_flip_gap;
    std::uint64_t m_bytes_until_drop = 0;
    std::uint64_t m_bits_until_flip = 0;
    FaultCounts m_counts;
};

}  // namespace linesim
