// Modem control: everything between opening the port and a line that carries data to
// the remote, and the hang-up at the end. Modems and the PBX kinds take the same
// Hayes-style commands. Nothing is kept between calls: each reads the settings and the
// environment (NVMODEM, NVRINGS) afresh.
#pragma once

#include <string>
#include <string_view>

#include "core/settings.h"

namespace cfy::link {

inline constexpr core::Dial k_dial_tone = core::Dial::tone;
inline constexpr core::Dial k_dial_pulse = core::Dial::pulse;
inline constexpr core::Dial k_dial_mixed = core::Dial::mixed;
inline constexpr core::Dial k_dial_manual = core::Dial::manual;
inline constexpr core::Dial k_dial_script = core::Dial::script;

inline constexpr core::Via k_via_modem = core::Via::modem;
inline constexpr core::Via k_via_meridian = core::Via::meridian;
inline constexpr core::Via k_via_pbx = core::Via::pbx;

inline constexpr int k_modem_byte_ticks = 40;  // each byte of a modem response
inline constexpr int k_dial_timeout_ticks = 2400;
inline constexpr int k_dial_poll_ticks = 4;
inline constexpr std::size_t k_response_line_max = 63;
inline constexpr std::size_t k_dial_command_max = 65;  // prefix and number

// 0 when the line is up, else an error code (105, 117, 118, 123, 130). Dialling leaves
// the Modem Connection dialog, manual and script dialling the terminal, open for the
// caller to close.
[[nodiscard]] int mdmconnect();
// Hangs up where this program dialled or answered; sends nothing for a cable, or after
// manual or scripted dialling. Returns 0.
int mdmhangup();
// Whether modem control has already shown this error in its own box.
[[nodiscard]] bool mdmreported(int code);

// The methods mdmconnect chooses from.
[[nodiscard]] int mdmdial();
[[nodiscard]] int mdmanswer();
[[nodiscard]] int mdmmanual();
[[nodiscard]] int mdmscript();

// The pieces they are made of.
void mdminit();
void mdmsend(std::string_view text);
// Reads until `ticks` pass with no byte, or a 0 byte arrives.
void mdmdrain(int ticks);
// One response line (CR ends it; bytes below 0x20 are dropped; at most 63 characters).
// False when a byte did not come within `ticks`.
[[nodiscard]] bool mdmline(std::string& line, int ticks);
// Records the error, shows it on line 3 of the Modem Connection dialog and in a box.
void mdmerror(int code);
// Sends a dial script, showing it and the modem's answers in the terminal.
void play_dial_script(std::string_view script);

[[nodiscard]] int modem_ring_count();  // NVRINGS, 1..9
[[nodiscard]] bool modem_connected_result(std::string_view line);

}  // namespace cfy::link
