// A Hayes-style modem in front of end A. The computer on end A talks to it; end B is the
// far end's program behind its own modem, which calls or answers without commands.
// The modem never writes anywhere itself: it collects text for the computer and data for
// the line, and the caller takes them after each call.
#pragma once

#include "tools/linesim/command_reader.h"
#include "tools/linesim/control_command.h"
#include "tools/linesim/escape_detector.h"
#include "tools/linesim/modem_config.h"
#include "tools/linesim/modem_profile.h"
#include "tools/linesim/result_code.h"
#include "tools/linesim/time.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace linesim {

enum class ModemPhase {
    command,         // on hook, taking commands
    dialing,         // waiting for the far end after ATD
    answering,       // going off hook for an incoming call
    online,          // data mode: bytes pass between the computer and the far end
    online_command,  // connected, but taking commands after the escape
};

class Modem {
public:
    Modem(const ModemConfig& config, TimePoint now);

    // Bytes the computer sent.
    void from_dte(std::span<const std::uint8_t> bytes, TimePoint now);
    // Runs the timers: call progress, the escape guard time, rings.
    void tick(TimePoint now);
    [[nodiscard]] std::optional<TimePoint> next_deadline() const;

    // The computer closed end A: like dropping DTR, the modem hangs up and returns to its
    // factory settings.
    void dte_closed(TimePoint now);
    // Whether a program has end B open. Losing it while connected loses the carrier.
    void far_end_present(bool present, TimePoint now);
    void control(ControlCommand command, TimePoint now);

    // True in data mode: only then do bytes pass between the ends.
    [[nodiscard]] bool carrying_data() const { return m_phase == ModemPhase::online; }
    [[nodiscard]] ModemPhase phase() const { return m_phase; }
    [[nodiscard]] const ModemProfile& profile() const { return m_profile; }

    // Echo, results and information for the computer since the last call.
    [[nodiscard]] std::string take_to_dte();
    // Data for the far end since the last call.
    [[nodiscard]] std::vector<std::uint8_t> take_to_line();
    // True once after each end of a connection, so the caller can drop what is queued.
    [[nodiscard]] bool take_call_ended();

private:
    void take_command_byte(std::uint8_t byte, TimePoint now);
    void execute(const CommandLine& line, TimePoint now);
    void dial(std::string_view number, TimePoint now);
    void answer(TimePoint now);
    void go_online(TimePoint now);
    void finish_call_setup(TimePoint now);
    void fail_call(Result failure, TimePoint now);
    void hang_up(TimePoint now);
    void lose_carrier(TimePoint now);
    void start_ringing(TimePoint now);
    void stop_ringing();
    void ring(TimePoint now);
    void result(Result result);
    [[nodiscard]] bool connected() const;

    ModemConfig m_config;
    ModemProfile m_profile;
    CommandReader m_reader;
    EscapeDetector m_escape;
    ModemPhase m_phase = ModemPhase::command;
    TimePoint m_call_setup_done{};           // end of dialling or answering
    bool m_dial_returns_to_command = false;  // the number ended with ';'
    bool m_far_end_present = false;
    bool m_ringing = false;
    TimePoint m_next_ring{};
    TimePoint m_next_call{};  // when a calling far end tries again
    bool m_call_ended = false;
    std::string m_to_dte;
    std::vector<std::uint8_t> m_to_line;
};

}  // namespace linesim
