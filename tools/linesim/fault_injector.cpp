/*
 * Counts down to the next lost byte and the next flipped bit, drawing a new gap whenever one runs
 * out. Both countdowns carry over from call to call.
 */
#include "tools/linesim/fault_injector.h"

#include <limits>

namespace linesim {

namespace {

constexpr std::uint64_t k_never = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t k_drop_purpose = 1;
constexpr std::uint32_t k_flip_purpose = 2;
constexpr std::uint64_t k_bits_per_byte = 8;

}  // namespace

FaultInjector::Gap::Gap(double rate, std::uint64_t seed, std::uint32_t stream_id, std::uint32_t purpose)
    : m_rate(rate) {
    // The seed is split because seed_seq keeps 32 bits per value; the purpose gives drops and
    // flips separate sequences.
    std::seed_seq seeds{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32), stream_id, purpose};
    m_generator.seed(seeds);
}

std::uint64_t FaultInjector::Gap::draw() {
    // The ends are handled here because geometric_distribution needs a probability strictly
    // between 0 and 1.
    if (m_rate <= 0.0) {
        return k_never;
    }
    if (m_rate >= 1.0) {
        return 0;
    }
    return std::geometric_distribution<std::uint64_t>(m_rate)(m_generator);
}

FaultInjector::FaultInjector(FaultRates rates, std::uint64_t seed, std::uint32_t stream_id)
    : m_drop_gap(rates.drop_rate, seed, stream_id, k_drop_purpose),
      m_flip_gap(rates.bit_error_rate, seed, stream_id, k_flip_purpose) {
    m_bytes_until_drop = m_drop_gap.draw();
    m_bits_until_flip = m_flip_gap.draw();
}

void FaultInjector::apply(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    out.reserve(out.size() + in.size());
    for (std::uint8_t byte : in) {
        if (m_bytes_until_drop == 0) {
            ++m_counts.bytes_dropped;
            m_bytes_until_drop = m_drop_gap.draw();
            // A lost byte uses up none of the flip countdown.
            continue;
        }
        if (m_bytes_until_drop != k_never) {
            --m_bytes_until_drop;
        }
        std::uint64_t bit = 0;
        // With a countdown of 3, bit 3 flips and `bit` becomes 4. If the next gap is 10, the 4
        // bits left here reduce it to 6, so bit 6 of the next byte that gets through flips.
        while (m_bits_until_flip < k_bits_per_byte - bit) {
            bit += m_bits_until_flip;
            byte = static_cast<std::uint8_t>(byte ^ (1U << bit));
            ++m_counts.bits_flipped;
            ++bit;
            m_bits_until_flip = m_flip_gap.draw();
        }
        if (m_bits_until_flip != k_never) {
            m_bits_until_flip -= k_bits_per_byte - bit;
        }
        out.push_back(byte);
    }
}

}  // namespace linesim
