// One direction of the simulated line: the sender's bytes wait in an intake buffer, go on
// the line as fast as the token bucket allows, pick up noise, travel for the latency and
// are then handed to the receiving end. Nothing here touches a file descriptor.
#pragma once

#include "tools/linesim/byte_queue.h"
#include "tools/linesim/fault_injector.h"
#include "tools/linesim/line_stats.h"
#include "tools/linesim/time.h"
#include "tools/linesim/token_bucket.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace linesim {

struct LineConfig {
    std::uint32_t baud = 0;  // 0: as fast as the ends go
    Duration latency{};
    FaultRates faults;
    std::uint64_t seed = 1;
};

class LineDirection {
public:
    static constexpr std::size_t k_intake_bytes = 64 * 1024;
    static constexpr std::size_t k_in_flight_bytes = 1024 * 1024;

    // stream_id picks this direction's own noise sequence.
    LineDirection(const LineConfig& config, std::uint32_t stream_id, TimePoint start);

    // How many bytes the sender may hand over now; the intake is a soft limit.
    [[nodiscard]] std::size_t room() const;
    void push(std::span<const std::uint8_t> bytes);
    // Counts bytes the sender wrote while no connection could carry them.
    void refuse(std::size_t count);

    // Moves the bytes that have crossed the line by `now` into `out`, at most `out_room`
    // of them. While the receiver is not listening they are counted and thrown away.
    void pump(TimePoint now, ByteQueue& out, std::size_t out_room, bool listening);

    // When pump next has something to do; nullopt when only new input or room for output
    // can give it work. out_has_room tells whether the receiver could take bytes now.
    [[nodiscard]] std::optional<TimePoint> next_due(TimePoint now, bool out_has_room) const;

    // Loses whatever is waiting or still on the line (the connection carrying it is gone).
    void discard_queued();

    // Carries nothing until `until`: what the sender writes meanwhile waits (and backs up
    // into the sender once the intake is full), what is on the line stays there; then the
    // line goes on at its speed, with no credit banked over the stall.
    void stall_until(TimePoint until);
    [[nodiscard]] bool stalled(TimePoint now) const { return now < m_stalled_until; }
    // Puts `bytes` on the line at `now`, behind what is already on it and ahead of what
    // still waits: garbage that arrives in the middle of whatever is being carried.
    void inject(std::span<const std::uint8_t> bytes, TimePoint now);
    // Bytes carried since the sender last wrote to an idle line (nothing waiting, nothing on it).
    [[nodiscard]] std::uint64_t carried_since_idle() const { return m_carried_since_idle; }
    [[nodiscard]] bool idle() const { return m_intake.empty() && m_in_flight.empty(); }
    [[nodiscard]] bool has_waiting() const { return !m_intake.empty(); }

    [[nodiscard]] const DirectionStats& stats() const { return m_stats; }

private:
    struct Chunk {
        TimePoint arrival;
        std::vector<std::uint8_t> bytes;
        std::size_t taken = 0;
    };

    void admit(TimePoint now);
    void deliver(TimePoint now, ByteQueue& out, std::size_t out_room, bool listening);
    void put_in_flight(std::span<const std::uint8_t> bytes, TimePoint now);

    Duration m_latency{};
    TokenBucket m_bucket;
    FaultInjector m_faults;
    ByteQueue m_intake;
    std::deque<Chunk> m_in_flight;
    std::size_t m_in_flight_size = 0;
    std::vector<std::uint8_t> m_scratch;
    DirectionStats m_stats;
    TimePoint m_stalled_until{};
    std::uint64_t m_carried_since_idle = 0;
};

}  // namespace linesim
