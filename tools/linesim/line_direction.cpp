/*
 * Carries one direction's bytes in two stages. push fills the intake; on each pump, admit moves
 * what the bucket grants through the noise into chunks stamped with their arrival time, and
 * deliver empties the chunks that are due. inject enters at the second stage, past both bucket and
 * noise. m_in_flight_size follows the bytes in the chunks not yet taken, so whatever adds or
 * removes them must adjust it.
 */
#include "tools/linesim/line_direction.h"

#include <algorithm>

namespace linesim {

LineDirection::LineDirection(const LineConfig& config, std::uint32_t stream_id, TimePoint start)
    : m_latency(config.latency), m_bucket(config.baud, start), m_faults(config.faults, config.seed, stream_id) {}

std::size_t LineDirection::room() const {
    // push does not enforce the limit, so the intake can be over it; the test keeps the unsigned
    // subtraction from wrapping.
    return k_intake_bytes > m_intake.size() ? k_intake_bytes - m_intake.size() : 0;
}

void LineDirection::push(std::span<const std::uint8_t> bytes) {
    // Asked before the append, which would itself end the idle state.
    if (idle()) {
        m_carried_since_idle = 0;
    }
    m_intake.append(bytes);
    m_stats.bytes_in += bytes.size();
}

void LineDirection::refuse(std::size_t count) {
    m_stats.bytes_in += count;
    m_stats.bytes_discarded += count;
}

void LineDirection::pump(TimePoint now, ByteQueue& out, std::size_t out_room, bool listening) {
    if (stalled(now)) {
        m_bucket.rest(now);
        return;
    }
    // Admitting first lets bytes with zero latency arrive within the same pump.
    admit(now);
    deliver(now, out, out_room, listening);
}

// A shorter stall never cuts a longer one short.
void LineDirection::stall_until(TimePoint until) { m_stalled_until = std::max(m_stalled_until, until); }

void LineDirection::inject(std::span<const std::uint8_t> bytes, TimePoint now) {
    m_stats.bytes_injected += bytes.size();
    put_in_flight(bytes, now);
}

void LineDirection::admit(TimePoint now) {
    const std::size_t wanted = std::min(m_intake.size(), k_in_flight_bytes - m_in_flight_size);
    const std::size_t granted = m_bucket.take(wanted, now);
    if (granted == 0) {
        return;
    }
    m_scratch.clear();
    // The noise reads straight from the intake, so the pop has to wait until it is done.
    m_faults.apply(m_intake.front().first(granted), m_scratch);
    m_intake.pop(granted);
    m_stats.bits_flipped = m_faults.counts().bits_flipped;
    m_stats.bytes_dropped = m_faults.counts().bytes_dropped;
    m_carried_since_idle += granted;
    put_in_flight(m_scratch, now);
}

void LineDirection::put_in_flight(std::span<const std::uint8_t> bytes, TimePoint now) {
    if (bytes.empty()) {
        return;
    }
    const TimePoint arrival = now + m_latency;
    // Bytes with the same arrival time share a chunk.
    if (m_in_flight.empty() || m_in_flight.back().arrival != arrival) {
        m_in_flight.push_back(Chunk{arrival, {}, 0});
    }
    auto& chunk = m_in_flight.back().bytes;
    chunk.insert(chunk.end(), bytes.begin(), bytes.end());
    m_in_flight_size += bytes.size();
}

void LineDirection::deliver(TimePoint now, ByteQueue& out, std::size_t out_room, bool listening) {
    while (!m_in_flight.empty() && m_in_flight.front().arrival <= now) {
        Chunk& chunk = m_in_flight.front();
        const std::size_t left = chunk.bytes.size() - chunk.taken;
        std::size_t moved = left;
        if (listening) {
            // With room for 4 of a chunk's 10 bytes, 4 move and taken keeps the place; the other 6
            // stay at the front for a later pump, ahead of later chunks.
            moved = std::min(left, out_room);
            out.append(std::span<const std::uint8_t>(chunk.bytes).subspan(chunk.taken, moved));
            out_room -= moved;
            m_stats.bytes_out += moved;
        } else {
            m_stats.bytes_discarded += moved;
        }
        chunk.taken += moved;
        m_in_flight_size -= moved;
        if (chunk.taken < chunk.bytes.size()) {
            return;
        }
        m_in_flight.pop_front();
    }
}

std::optional<TimePoint> LineDirection::next_due(TimePoint now, bool out_has_room) const {
    if (stalled(now)) {
        return idle() ? std::nullopt : std::optional<TimePoint>(m_stalled_until);
    }
    std::optional<TimePoint> due;
    if (!m_intake.empty() && m_in_flight_size < k_in_flight_bytes) {
        due = now + m_bucket.wait_for_next(now);
    }
    // Without room a due chunk sets no time, as waking for it would move nothing.
    if (!m_in_flight.empty() && out_has_room) {
        const TimePoint arrival = m_in_flight.front().arrival;
        due = due ? std::min(*due, arrival) : arrival;
    }
    return due;
}

void LineDirection::discard_queued() {
    m_stats.bytes_discarded += m_intake.size() + m_in_flight_size;
    m_intake.clear();
    m_in_flight.clear();
    m_in_flight_size = 0;
}

}  // namespace linesim
