// The running line: both ends, the two directions between them, the optional modem on
// end A and the optional control FIFO, driven by one poll() loop. The loop sleeps until a
// descriptor is ready or the next byte, ring or guard time is due; it never spins.
#pragma once

#include "tools/linesim/byte_queue.h"
#include "tools/linesim/control_fifo.h"
#include "tools/linesim/line_command.h"
#include "tools/linesim/line_direction.h"
#include "tools/linesim/line_stats.h"
#include "tools/linesim/modem.h"
#include "tools/linesim/open_watch.h"
#include "tools/linesim/options.h"
#include "tools/linesim/pty_end.h"
#include "tools/linesim/unique_fd.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace linesim {

class Simulator {
public:
    // Blocks the stop signals, then creates both ends, their links and the control FIFO.
    // Throws std::runtime_error; whatever was created by then is removed again.
    explicit Simulator(const Options& options);

    // Prints "ready" on `ready_out`, then relays until SIGINT, SIGTERM or SIGHUP (or, with
    // --once, until both ends have been used and closed). Returns the line's figures.
    [[nodiscard]] LineReport run(std::FILE* ready_out);

private:
    struct End {
        End(std::string path, OpenWatch& watch) : pty(std::move(path), watch) {}
        PtyEnd pty;
        ByteQueue tx;                  // waiting to be written to the master
        std::vector<std::uint8_t> rx;  // read this turn, not yet handled
        bool ever_present = false;
        std::optional<TimePoint> plug_at;  // unplugged until then
    };

    // A burst waiting for its moment on one direction.
    struct PendingBurst {
        LineDirection* direction;
        std::size_t bytes;
        BurstMoment moment;
    };

    void pump(TimePoint now);
    void wait_and_handle();
    void take_input(End& end, TimePoint now);
    void take_modem_output();
    void take_watch_events(TimePoint now);
    void presence_changed(End& end, TimePoint now);
    void handle_control(TimePoint now);
    void apply_line_command(const LineCommand& command, TimePoint now);
    void replug(End& end, std::int64_t away_ms, TimePoint now);
    void plug_due_ends(TimePoint now);
    void fire_due_bursts(TimePoint now);
    void burst(LineDirection& direction, std::size_t bytes, TimePoint now);
    [[nodiscard]] bool a_listening() const;
    [[nodiscard]] std::size_t intake_room(const End& end) const;
    [[nodiscard]] std::optional<TimePoint> next_deadline(TimePoint now) const;
    [[nodiscard]] bool finished() const;

    Options m_options;
    UniqueFd m_signals;
    OpenWatch m_watch;
    End m_a;
    End m_b;
    std::unique_ptr<ControlFifo> m_control;
    TimePoint m_started;
    LineDirection m_a_to_b;
    LineDirection m_b_to_a;
    std::optional<Modem> m_modem;
    std::vector<PendingBurst> m_bursts;
    std::mt19937_64 m_garbage;
    bool m_stopping = false;
};

}  // namespace linesim
