// The serial port: opens COM1..COM4 at the speed of the settings through the comm layer,
// reads and writes single bytes (each one traced), reports port failures in its own
// words, and closes the port. At most one port is open at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/comm.h"

namespace cfy::link {

struct ComportState {
    std::unique_ptr<platform::CommPort> port;  // held from a successful open to comclose
    bool com_is_open = false;                  // only after a fully successful comopen; reads and writes need it
    int last_result = 0;                       // the last write's result, or the error of a failed read
    bool line_lost = false;   // a receive failed: the line has gone (hung up, unplugged) until reopened
    int device_id = -1;       // what the open returned, for the trace
    std::string device_name;  // "com1".."com4"
    std::string device_path;  // what device_name opened
    // Why the line was lost, "com1 (/dev/ttyUSB0): Input/output error; ...", kept over a
    // reopen so that whoever reports the failure can say it.
    std::string lost_reason;
    int baud = 9600;
    // What COM1 opens for this run in place of the usual device (the command line's port);
    // empty: CFY_COM1 or the first serial port, as the comm layer says.
    std::string named_device;
    int run_baud = 0;  // a speed given for this run (command line, service) in place of the settings', or 0
};
[[nodiscard]] ComportState& comport_state();
void comport_reset();  // closes any port (tests)

// Line speed of a speed index of the settings: 1..7 as the table, anything else 9600.
[[nodiscard]] int comm_baud_for_speed(int speed_index);

// The speeds a port opens at when given by number for a run, whatever the settings offer.
inline constexpr int k_run_speeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr const char* k_run_speeds_text = "300, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200";
// The speed that a text names when it is one of k_run_speeds, else 0.
[[nodiscard]] int run_speed_from_text(std::string_view text);
// The text for an open or configure failure code ("" for most).
[[nodiscard]] std::string comm_code_text(int code);

// 0, or the failing step's code; callers report any other result as error 124. A failed
// configure leaves the device held but the port not open.
[[nodiscard]] int comopen(int port, int speed_index);
void comclose();

// The port's error and its reason when the line was lost since the last take (and forgets
// it): "" when it was not.
[[nodiscard]] std::string take_line_lost_reason();
// "Port Opened Again-> com1 (/dev/ttyUSB0)", of the port open now.
[[nodiscard]] std::string port_back_text();
// A port whose line was lost before (an adapter unplugged) is open again: the trace and
// the log say so, and the loss is no longer pending.
void note_port_back_after_loss();
// COM1 opens `device` from now on (empty: the usual one again).
void comport_name_device(std::string device);
// What COM`port` opens: the device named for this run, or the comm layer's.
[[nodiscard]] std::string comport_device(int port);
[[nodiscard]] int comcount();      // bytes waiting; 0 when not open
[[nodiscard]] int comread();       // 0..255, or -1 (not open, nothing waiting, read failed)
void comwrite(std::uint8_t byte);  // queued; nothing when not open; failures are silent
// Sends what comwrite queued (a whole block, a command, a key) without waiting for more.
void comflush();
// The received bytes waiting in the port's buffer, in place (empty when not open): a
// reader takes a run of them at once, then says how many it used with comconsume, which
// traces those bytes as comread would have. Valid until the next call of this layer.
[[nodiscard]] std::span<const std::uint8_t> combuffered();
void comconsume(std::size_t n);
// Sends what is queued and then `bytes` (each traced as comwrite does); nothing when not open.
void comsend(std::span<const std::uint8_t> bytes);
// Whether the open port's line has gone: a receive failed, and nothing more will come.
[[nodiscard]] bool comline_lost();
// Trace note, beep and error box.
void comerror(std::string_view text);
// Blocks until a byte is waiting or the clock reaches deadline_ms; true when one is.
// Without an open port it only waits.
[[nodiscard]] bool comwait(std::int64_t deadline_ms);

// Hooks kept for the callers' sake; none has an effect on this system.
void comm_startup();
void comm_shutdown();
void comm_driver(bool alternate);
[[nodiscard]] bool comm_break_requested();
[[nodiscard]] bool comm_device_error();

}  // namespace cfy::link
