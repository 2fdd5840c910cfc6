/*
 * Joins the two pseudo-terminal ends in a single event loop. Bytes read from one end go into a
 * LineDirection, with the optional modem standing between end A and the line; pump() moves what is
 * due into the other end's tx queue and from there to its program. Between pumps wait_and_handle()
 * sleeps until a descriptor is ready or the next deadline comes. Whether a program is present
 * decides if output is kept or dropped, so opens and closes are applied before the bytes read in
 * the same round. Control commands can stall a direction, inject garbage or replug an end.
 */
#include "tools/linesim/simulator.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/signalfd.h>
#include <unistd.h>

namespace linesim {

namespace {

constexpr std::size_t k_tx_bytes = 64 * 1024;
constexpr std::uint32_t k_a_to_b_stream = 0;
constexpr std::uint32_t k_b_to_a_stream = 1;
// XORed with --seed, so the garbage generator starts from a value that follows the user's seed but
// differs from it.
constexpr std::uint64_t k_garbage_stream = 0x9e3779b97f4a7c15;
// Bytes a direction carries of a block before a burst "inside" it may go.
constexpr std::uint64_t k_mid_block_bytes = 64;

// The stop signals must be blocked before they can be collected through signalfd; unblocked, their
// default action would kill the process at once and leave the links behind. With SIGPIPE ignored,
// writing to a closed pipe fails with an error instead of ending the program.
UniqueFd block_stop_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) {
        throw std::runtime_error(std::string("cannot block signals: ") + std::strerror(errno));
    }
    UniqueFd fd(signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd.valid()) {
        throw std::runtime_error(std::string("cannot watch signals: ") + std::strerror(errno));
    }
    return fd;
}

// The modem's text is appended to a queue without asking for room, so a queue can exceed the
// limit. The comparison then yields 0 where a plain subtraction would wrap around to a huge
// number.
std::size_t room_in(const ByteQueue& queue) { return queue.size() < k_tx_bytes ? k_tx_bytes - queue.size() : 0; }

// An empty value means no deadline, so the result is empty only when both are.
std::optional<TimePoint> earliest(std::optional<TimePoint> a, std::optional<TimePoint> b) {
    if (a && b) {
        return std::min(*a, *b);
    }
    return a ? a : b;
}

}  // namespace

// m_watch has to be constructed before m_a and m_b, which register their slaves with it. That
// order follows the member declarations, not this list.
Simulator::Simulator(const Options& options)
    : m_options(options),
      m_signals(block_stop_signals()),
      m_a(options.a_path, m_watch),
      m_b(options.b_path, m_watch),
      m_started(Clock::now()),
      m_a_to_b(options.line, k_a_to_b_stream, m_started),
      m_b_to_a(options.line, k_b_to_a_stream, m_started),
      m_garbage(options.line.seed ^ k_garbage_stream) {
    if (!options.control_path.empty()) {
        m_control = std::make_unique<ControlFifo>(options.control_path);
    }
    if (options.modem) {
        m_modem.emplace(options.modem_config, m_started);
    }
    // Done after the modem exists, because presence_changed() passes the news on to it.
    for (End* end : {&m_a, &m_b}) {
        if (end->pty.user_present()) {
            presence_changed(*end, m_started);  // where opens cannot be watched
        }
    }
}

LineReport Simulator::run(std::FILE* ready_out) {
    // Both links exist once the constructor has returned. The flush makes the word visible at once
    // to a script reading through a pipe.
    std::fputs("ready\n", ready_out);
    std::fflush(ready_out);
    while (!m_stopping) {
        pump(Clock::now());
        if (finished()) {
            break;
        }
        wait_and_handle();
    }
    return LineReport{m_a_to_b.stats(), m_b_to_a.stats(), Clock::now() - m_started};
}

// ever_present keeps --once from ending the run before any program has come.
bool Simulator::finished() const {
    const auto done = [](const End& end) { return end.ever_present && !end.pty.user_present(); };
    return m_options.once && done(m_a) && done(m_b);
}

// With a modem but no carrier, end A may still get the modem's own text, but nothing from the
// line.
bool Simulator::a_listening() const { return m_a.pty.user_present() && (!m_modem || m_modem->carrying_data()); }

// A result of 0 makes wait_and_handle() stop asking for input from that end. The bytes then wait
// in the pseudo-terminal, which in time holds the writing program back.
std::size_t Simulator::intake_room(const End& end) const {
    if (&end == &m_a) {
        return m_a_to_b.room();
    }
    // Without a carrier the far end's bytes are thrown away, so there is always room.
    return m_modem && !m_modem->carrying_data() ? LineDirection::k_intake_bytes : m_b_to_a.room();
}

// The order matters: ends are plugged and opens noticed before any byte moves, and the modem ticks
// before the directions are pumped, since a carrier gained or lost decides whether end A is
// listening.
void Simulator::pump(TimePoint now) {
    plug_due_ends(now);
    // A program may have opened an end since the last look; bytes for it must not be lost.
    take_watch_events(now);
    fire_due_bursts(now);
    if (m_modem) {
        m_modem->tick(now);
        take_modem_output();
    }
    m_a_to_b.pump(now, m_b.tx, room_in(m_b.tx), m_b.pty.user_present());
    m_b_to_a.pump(now, m_a.tx, room_in(m_a.tx), a_listening());
    for (End* end : {&m_a, &m_b}) {
        if (end->pty.user_present()) {
            end->pty.write_from(end->tx);
        }
    }
}

void Simulator::take_watch_events(TimePoint now) {
    for (const WatchEvent& event : m_watch.take_events()) {
        if (event.overflow) {
            std::fputs("linesim: lost track of who has the ends open\n", stderr);
        }
        // Each event is offered to both ends: an ordinary one is ignored by the end it does not
        // belong to, while an overflow concerns both.
        for (End* end : {&m_a, &m_b}) {
            if (end->pty.apply(event)) {
                presence_changed(*end, now);
            }
        }
    }
}

// Must be called once per change. The modem sees end A as its terminal and hears only of its
// departure; end B is the far end, whose coming and going both count.
void Simulator::presence_changed(End& end, TimePoint now) {
    const bool present = end.pty.user_present();
    if (present) {
        end.ever_present = true;
    } else {
        end.tx.clear();  // like a port being closed: what was not read is gone
    }
    if (!m_modem) {
        return;
    }
    if (&end == &m_a) {
        if (!present) {
            m_modem->dte_closed(now);
        }
    } else {
        m_modem->far_end_present(present, now);
    }
    take_modem_output();
}

void Simulator::take_modem_output() {
    // Taken even when nobody has end A open, so that old text is not delivered to the next
    // program.
    const std::string text = m_modem->take_to_dte();
    if (m_a.pty.user_present()) {
        m_a.tx.append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    const auto data = m_modem->take_to_line();
    if (!data.empty()) {
        m_a_to_b.push(data);
    }
    // Checked last, so that the discard comes after any data of the ended call has been pushed.
    if (m_modem->take_call_ended()) {
        m_a_to_b.discard_queued();
        m_b_to_a.discard_queued();
    }
}

std::optional<TimePoint> Simulator::next_deadline(TimePoint now) const {
    // An end without a program counts as able to take bytes. When a present program's queue is
    // full, POLLOUT does the waking instead; a deadline already past would give a zero timeout
    // again and again while pump() could move nothing.
    const bool b_can_take = !m_b.pty.user_present() || room_in(m_b.tx) > 0;
    const bool a_can_take = !a_listening() || room_in(m_a.tx) > 0;
    auto due = earliest(m_a_to_b.next_due(now, b_can_take), m_b_to_a.next_due(now, a_can_take));
    if (m_modem) {
        due = earliest(due, m_modem->next_deadline());
    }
    for (const End* end : {&m_a, &m_b}) {
        due = earliest(due, end->plug_at);
    }
    return due;
}

void Simulator::wait_and_handle() {
    enum { signals, watch, control, end_a, end_b, count };
    pollfd fds[count] = {};
    fds[signals] = {m_signals.get(), POLLIN, 0};
    fds[watch] = {m_watch.fd(), POLLIN, 0};  // read below in any case; here only to wake up
    // poll skips negative descriptors, so the slot for an absent control FIFO can stay in the
    // array.
    fds[control] = {m_control ? m_control->fd() : -1, POLLIN, 0};
    const auto end_poll = [this](const End& end) {
        // POLLIN is requested only when there is room, and POLLOUT only when something is queued;
        // otherwise poll would return at once for work that cannot be done, and the loop would
        // spin.
        const short events = static_cast<short>((intake_room(end) > 0 ? POLLIN : 0) | (end.tx.empty() ? 0 : POLLOUT));
        return pollfd{end.pty.master_fd(), events, 0};
    };
    fds[end_a] = end_poll(m_a);
    fds[end_b] = end_poll(m_b);

    const TimePoint before = Clock::now();
    const auto deadline = next_deadline(before);
    timespec timeout{};
    if (deadline) {
        // A deadline already past becomes 0, as ppoll rejects a negative timeout. A wait of
        // 2,500,000,000 ns becomes 2 s and 500,000,000 ns. Without a deadline the null timeout
        // waits for a descriptor alone.
        const auto wait_ns = std::max<std::int64_t>((*deadline - before).count(), 0);
        timeout.tv_sec = static_cast<time_t>(wait_ns / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(wait_ns % 1'000'000'000);
    }
    if (::ppoll(fds, count, deadline ? &timeout : nullptr, nullptr) < 0) {
        if (errno == EINTR) {
            return;
        }
        throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
    }
    if (fds[signals].revents != 0) {
        m_stopping = true;
        return;
    }
    const std::pair<End*, short> ends[] = {{&m_a, fds[end_a].revents}, {&m_b, fds[end_b].revents}};
    for (const auto& [end, revents] : ends) {
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            // Cannot happen while the slave is held open; polling on would spin.
            throw std::runtime_error("the pseudo-terminal " + end->pty.slave_path() + " failed");
        }
        // Cleared for an end with nothing to read too, or the last loop below would handle its
        // previous bytes again.
        end->rx.clear();
        if ((revents & POLLIN) != 0) {
            end->pty.read_into(end->rx, intake_room(*end));
        }
    }
    // Opens, closes and control commands are collected after the reads, whatever poll
    // reported: one that came before the bytes is then sure to be handled before them
    // (a program that closes an end and another that opens it and types at once).
    const TimePoint now = Clock::now();
    take_watch_events(now);
    if (m_control) {
        handle_control(now);
    }
    // End A goes first: what its bytes do to the modem decides whether end B's bytes from the same
    // round are carried or refused.
    for (End* end : {&m_a, &m_b}) {
        if (!end->rx.empty()) {
            take_input(*end, now);
        }
    }
}

void Simulator::take_input(End& end, TimePoint now) {
    if (&end == &m_a) {
        if (m_modem) {
            m_modem->from_dte(end.rx, now);
            take_modem_output();
        } else {
            m_a_to_b.push(end.rx);
        }
        return;
    }
    if (m_modem && !m_modem->carrying_data()) {
        m_b_to_a.refuse(end.rx.size());
    } else {
        m_b_to_a.push(end.rx);
    }
}

// Each line is tried as a line command first, then as a modem command. A valid modem command
// without a modem is ignored silently, as is a blank line; anything else unknown is reported and
// skipped.
void Simulator::handle_control(TimePoint now) {
    for (const std::string& line : m_control->read_lines()) {
        if (const auto line_command = parse_line_command(line)) {
            apply_line_command(*line_command, now);
            continue;
        }
        const auto command = parse_control_command(line);
        if (!command) {
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                std::fprintf(stderr, "linesim: unknown control command: %s\n", line.c_str());
            }
            continue;
        }
        if (m_modem) {
            m_modem->control(*command, now);
            take_modem_output();
        }
    }
}

void Simulator::apply_line_command(const LineCommand& command, TimePoint now) {
    std::vector<LineDirection*> directions;
    // Each test excludes only the opposite way, so a command for both ways passes both and selects
    // two directions.
    if (command.ways != Ways::b_to_a) {
        directions.push_back(&m_a_to_b);
    }
    if (command.ways != Ways::a_to_b) {
        directions.push_back(&m_b_to_a);
    }
    switch (command.kind) {
    case LineCommand::Kind::stall:
        for (LineDirection* direction : directions) {
            direction->stall_until(now + std::chrono::milliseconds(command.ms));
        }
        break;
    case LineCommand::Kind::burst:
        for (LineDirection* direction : directions) {
            // One entry per direction, so each burst waits for the right moment on its own side.
            // The call below sends those meant for now without waiting for the next pump.
            m_bursts.push_back(PendingBurst{direction, command.bytes, command.moment});
        }
        fire_due_bursts(now);
        break;
    case LineCommand::Kind::replug: replug(command.end == 'a' ? m_a : m_b, command.ms, now); break;
    }
}

// Presence is read before unplug(), which resets it, so the modem hears of a departure only if a
// program was there. Queued output goes in either case, as it belonged to the old pair. A second
// replug during the absence just moves the return time.
void Simulator::replug(End& end, std::int64_t away_ms, TimePoint now) {
    const bool was_present = end.pty.user_present();
    end.pty.unplug();
    end.tx.clear();
    if (was_present) {
        presence_changed(end, now);
    }
    end.plug_at = now + std::chrono::milliseconds(away_ms);
}

void Simulator::plug_due_ends(TimePoint now) {
    for (End* end : {&m_a, &m_b}) {
        if (end->plug_at && *end->plug_at <= now) {
            // Cleared so that the end is plugged once and next_deadline() stops counting it.
            end->plug_at.reset();
            end->pty.plug(m_watch);
            if (end->pty.user_present()) {
                presence_changed(*end, now);  // where opens cannot be watched
            }
        }
    }
}

// Both block moments need at least 64 bytes carried: at 63 neither fires. From 64 on, bytes still
// waiting release a mid_block burst and an empty queue a between_blocks one. The predicate sends
// the burst itself, which works because erase_if tests each entry exactly once; burst() must
// therefore leave m_bursts alone.
void Simulator::fire_due_bursts(TimePoint now) {
    std::erase_if(m_bursts, [&](const PendingBurst& pending) {
        const LineDirection& direction = *pending.direction;
        const bool carried_some = direction.carried_since_idle() >= k_mid_block_bytes;
        const bool due = pending.moment == BurstMoment::now ||
                         (pending.moment == BurstMoment::mid_block && carried_some && direction.has_waiting()) ||
                         (pending.moment == BurstMoment::between_blocks && carried_some && !direction.has_waiting());
        if (due) {
            burst(*pending.direction, pending.bytes, now);
        }
        return due;
    });
}

// Both directions draw from the one generator, so the garbage a burst gets depends on the bursts
// sent before it.
void Simulator::burst(LineDirection& direction, std::size_t bytes, TimePoint now) {
    std::vector<std::uint8_t> garbage(bytes);
    for (std::uint8_t& byte : garbage) {
        byte = static_cast<std::uint8_t>(m_garbage() & 0xFF);
    }
    direction.inject(garbage, now);
}

}  // namespace linesim
