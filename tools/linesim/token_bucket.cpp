#include "tools/linesim/token_bucket.h"

#include <algorithm>

namespace linesim {

namespace {

constexpr std::int64_t k_bits_per_byte = 10;  // start bit, 8 data bits, stop bit
constexpr std::int64_t k_ns_per_second = 1'000'000'000;
constexpr std::int64_t k_byte_cost = k_bits_per_byte * k_ns_per_second;
// A backlog banks up to a second of line time (at least one byte more than is due), so
// that wake-ups up to a second late lose nothing, while a stalled process cannot make
// the line burst for long.
constexpr std::int64_t k_bank_ns = k_ns_per_second;

}  // namespace

TokenBucket::TokenBucket(std::uint32_t baud, TimePoint start) : m_baud(baud), m_updated(start), m_credit(k_byte_cost) {}

std::int64_t TokenBucket::credit_at(TimePoint now) const {
    const std::int64_t cap = m_backlogged ? std::max(k_bank_ns * m_baud, k_byte_cost) + k_byte_cost : k_byte_cost;
    // Clamped to what could fill the cap, which keeps the product in range.
    const std::int64_t elapsed_ns = std::clamp<std::int64_t>((now - m_updated).count(), 0, cap / m_baud + 1);
    return std::min(m_credit + elapsed_ns * m_baud, cap);
}

std::size_t TokenBucket::take(std::size_t wanted, TimePoint now) {
    if (!limited()) {
        return wanted;
    }
    m_credit = credit_at(now);
    m_updated = std::max(m_updated, now);
    const auto affordable = static_cast<std::size_t>(m_credit / k_byte_cost);
    const std::size_t granted = std::min(wanted, affordable);
    m_credit -= static_cast<std::int64_t>(granted) * k_byte_cost;
    m_backlogged = granted < wanted;
    return granted;
}

void TokenBucket::rest(TimePoint now) {
    m_credit = k_byte_cost;
    m_updated = std::max(m_updated, now);
    m_backlogged = false;
}

Duration TokenBucket::wait_for_next(TimePoint now) const {
    if (!limited()) {
        return Duration::zero();
    }
    const std::int64_t missing = k_byte_cost - credit_at(now);
    if (missing <= 0) {
        return Duration::zero();
    }
    return Duration((missing + m_baud - 1) / m_baud);
}

}  // namespace linesim
