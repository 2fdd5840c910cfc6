/*
 * Keeps one serial port in a single shared state and offers it as free functions that open, read,
 * write, wait and close. Nothing passes until comopen has succeeded: before that, counts are 0,
 * reads give -1 and writes are dropped. The receiving calls look for a read failure after touching
 * the port, and one found marks the line lost until the port is closed or opened again. Bytes are
 * traced as they are read, consumed or sent, and failures are turned into trace, log and screen
 * messages.
 */
#include "link/comport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/settings.h"
#include "core/texts.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "link/link_screen.h"
#include "platform/cformat.h"
#include "platform/kit/kit.h"

namespace cfy::link {

namespace {

constexpr int k_text_build_failed = 1330;  // "Error Building DCB = %d"
constexpr int k_text_state_failed = 1331;  // "Error Setting Comm State = %d %s"
constexpr int k_text_port_back = 1215;     // "Port Opened Again-> %s"
constexpr int k_text_read_failed = 1332;   // "Serial Port Read Error = %d"
using core::k_port_unavailable;

// The device and why it did not open, for the trace and for error 124's text.
void note_open_failure(const std::string& device, std::string_view reason) {
    if (reason.empty()) return;
    const std::string detail = device + ": " + std::string(reason);
    diag::trace_note(detail);
    diag::note_error_detail(k_port_unavailable, detail);
}

// What a failed receive means for the user: a real adapter that is pulled out gives EIO
// or a hang-up, and may come back under the same name.
std::string lost_reason_of(const ComportState& s, int error) {
    std::string text = s.device_name + " (" + s.device_path + "): " + std::strerror(error);
    if (error == EIO) text += "; the port hung up (an adapter unplugged?)";
    return text;
}

// A receive failure the port noticed is reported once, as a failed read, and its reason
// goes to the log (and the trace) with it.
void report_read_error(ComportState& s) {
    if (!s.port) return;
    if (const int error = s.port->take_read_error(); error != 0) {
        // A read error is stored as a positive number and a write error, further down, as a
        // negative one, so the sign tells which side failed. With both present the write error is
        // the one that stays.
        s.last_result = error;
        s.line_lost = true;
        s.lost_reason = lost_reason_of(s, error);
        const std::string text = cformat(core::getString(k_text_read_failed), {error});
        diag::trace_note(s.lost_reason);
        diag::log_line(s.lost_reason, diag::k_log_event);
        // Answer mode opens the port again by itself: a box would only hold it up.
        if (core::settings().mode != core::k_mode_answer) {
            comerror(text);
        } else {
            // comerror traces its text itself, so only this branch has to do it.
            diag::trace_note(text);
            diag::log_line(text, diag::k_log_event);
        }
    }
    if (const int error = s.port->last_write_error(); error != 0) s.last_result = -error;
}

platform::OpenResult open_twice(ComportState& s, const std::string& device) {
    platform::OpenResult r = platform::comm_open(device);
    if (r.port) return r;
    // The device may still be held by this program: let it go and try once more.
    s.port.reset();
    return platform::comm_open(device);
}

}  // namespace

ComportState& comport_state() {
    static ComportState s;
    return s;
}

// Goes further than comclose, which leaves the named device, the run speed and the lost reason in
// place.
void comport_reset() { comport_state() = ComportState{}; }

int comm_baud_for_speed(int speed_index) {
    static constexpr int k_bauds[] = {300, 1200, 2400, 4800, 9600, 19200, 57600};
    // The index counts from 1: 3 gives 2400 and 7 gives 57600, while 0 or 8 falls back to 9600.
    return speed_index >= 1 && speed_index <= 7 ? k_bauds[speed_index - 1] : 9600;
}

int run_speed_from_text(std::string_view text) {
    for (const int baud : k_run_speeds)
        if (text == std::to_string(baud)) return baud;
    return 0;
}

std::string comm_code_text(int code) {
    switch (code) {
    case platform::k_comm_unavailable: return core::getString(1333);
    case platform::k_comm_no_hardware: return core::getString(1334);
    case platform::k_comm_bad_speed: return core::getString(1335);
    default: return {};
    }
}

void comport_name_device(std::string device) { comport_state().named_device = std::move(device); }

std::string comport_device(int port) {
    const ComportState& s = comport_state();
    // A named device stands in for port 1 only; the other ports keep the platform's own names.
    return port == 1 && !s.named_device.empty() ? s.named_device : platform::comm_device_for_port(port);
}

int comopen(int port, int speed_index) {
    ComportState& s = comport_state();
    // Cleared first, so that every early return below leaves the port closed to the other
    // functions, even where s.port still holds an object.
    s.com_is_open = false;
    s.line_lost = false;
    if (port < 1 || port > 4) port = 1;
    s.device_name = cformat("com%d", {port});
    const std::string device = comport_device(port);
    if (!platform::comm_device_valid(device)) {
        comerror(cformat(core::getString(k_text_build_failed), {platform::k_comm_bad_device}));
        note_open_failure(device, "not a device path or tcp:HOST:PORT");
        return platform::k_comm_bad_device;
    }
    // A run speed other than 0 wins over the speed index.
    s.baud = s.run_baud != 0 ? s.run_baud : comm_baud_for_speed(speed_index);
    platform::OpenResult opened = open_twice(s, device);
    if (!opened.port) {
        diag::trace_note(cformat("Error Opening %s at %d baud.  Error = %d %s",
                                 {s.device_name, s.baud, opened.code, comm_code_text(opened.code)}));
        note_open_failure(device, opened.reason);
        return opened.code;
    }
    s.port = std::move(opened.port);
    s.device_path = device;
    s.device_id = s.port->id();
    s.port->purge();
    // On failure the port object stays in s.port but com_is_open stays false; comclose or the next
    // successful open lets it go.
    if (const int code = s.port->configure(s.baud); code != 0) {
        const std::string text = comm_code_text(code);
        comerror(cformat(core::getString(k_text_state_failed), {code, text}));
        note_open_failure(device, text.empty() ? cformat("cannot be set up at %d baud", {s.baud}) : text);
        return code;
    }
    s.com_is_open = true;
    diag::trace_str("Device", device);
    diag::trace_note(cformat("Opened %s (%d) at %d", {s.device_name, s.device_id, s.baud}));
    return 0;
}

void comclose() {
    ComportState& s = comport_state();
    // Tests the pointer, not com_is_open, so a port that opened but could not be set up is
    // released too. The lost reason is kept for note_port_back_after_loss.
    if (s.port) s.port->purge();
    s.port.reset();
    s.com_is_open = false;
    s.line_lost = false;
}

// Empties the reason as it hands it over, so one loss is announced as mended at most once.
std::string take_line_lost_reason() { return std::exchange(comport_state().lost_reason, {}); }

std::string port_back_text() {
    const ComportState& s = comport_state();
    return cformat(core::getString(k_text_port_back), {s.device_name + " (" + s.device_path + ")"});
}

void note_port_back_after_loss() {
    if (take_line_lost_reason().empty()) return;
    const std::string text = port_back_text();
    diag::trace_note(text);
    diag::log_line(text, diag::k_log_event);
}

bool comline_lost() {
    const ComportState& s = comport_state();
    return s.com_is_open && s.line_lost;
}

int comcount() {
    ComportState& s = comport_state();
    if (!s.com_is_open) return 0;
    const std::size_t n = s.port->pending();
    // The count was taken before this check, so a failure does not change the number returned.
    report_read_error(s);
    return static_cast<int>(n);
}

int comread() {
    ComportState& s = comport_state();
    if (!s.com_is_open) return -1;
    if (comcount() <= 0) return -1;
    const int b = s.port->read_byte();
    if (b < 0) return -1;
    diag::trace_byte(static_cast<std::uint8_t>(b), diag::k_trace_received);
    return b;
}

void comwrite(std::uint8_t byte) {
    ComportState& s = comport_state();
    if (!s.com_is_open) return;
    diag::trace_byte(byte, diag::k_trace_sent);
    s.port->write(std::span(&byte, 1));
    // Set without looking at the outcome; a write error replaces it with a negative value when
    // comflush or report_read_error finds one.
    s.last_result = 1;
}

void comflush() {
    ComportState& s = comport_state();
    if (!s.com_is_open) return;
    if (!s.port->flush()) s.last_result = -s.port->last_write_error();
}

std::span<const std::uint8_t> combuffered() {
    ComportState& s = comport_state();
    if (!s.com_is_open) return {};
    const std::span<const std::uint8_t> run = s.port->buffered();
    report_read_error(s);
    return run;
}

void comconsume(std::size_t n) {
    ComportState& s = comport_state();
    if (!s.com_is_open || n == 0) return;
    if (diag::trace_state().trace_Active) {
        // The bytes must be traced before consume drops them. Tracing here and not in combuffered
        // keeps bytes that are looked at several times from being traced each time. The min
        // matters because first() must not be asked for more than the run holds.
        const std::span<const std::uint8_t> run = s.port->buffered();
        for (const std::uint8_t b : run.first(std::min(n, run.size()))) diag::trace_byte(b, diag::k_trace_received);
    }
    s.port->consume(n);
}

void comsend(std::span<const std::uint8_t> bytes) {
    ComportState& s = comport_state();
    if (!s.com_is_open) return;
    if (diag::trace_state().trace_Active) {
        for (const std::uint8_t b : bytes) diag::trace_byte(b, diag::k_trace_sent);
    }
    if (!bytes.empty()) s.last_result = 1;
    // Comes after the 1 is set, so that a failure overrides it.
    if (!s.port->send(bytes)) s.last_result = -s.port->last_write_error();
}

void comerror(std::string_view text) {
    diag::trace_note(text);
    kit::kit_beep();
    on_screen(&LinkScreen::error_box, text);
}

bool comwait(std::int64_t deadline_ms) {
    ComportState& s = comport_state();
    if (!s.com_is_open) {
        // Sleeps out the deadline even with no port, so a caller that waits in a loop does not
        // spin.
        platform::comm_sleep_until(deadline_ms);
        return false;
    }
    const bool ready = s.port->wait_readable(deadline_ms);
    report_read_error(s);
    return ready;
}

void comm_startup() {}
void comm_shutdown() {}
void comm_driver(bool) {}
bool comm_break_requested() { return false; }
bool comm_device_error() { return false; }

}  // namespace cfy::link
