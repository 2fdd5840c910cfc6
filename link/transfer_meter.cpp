#include "link/transfer_meter.h"

#include <algorithm>

#include "link/comport.h"
#include "link/msg.h"

namespace cfy::link {

namespace {

constexpr std::int64_t k_show_every_ms = 250;
// What a bar line keeps beside its bar: the brackets, the percentage and "HH:MM:SS left".
constexpr int k_bar_line_room = 2 + 5 + 2 + 13;

// What must have moved before the line's own rate is measured rather than taken from the port.
constexpr std::int64_t k_enough_ms = 1000;
constexpr std::int64_t k_enough_bytes = 1024;
constexpr int k_bits_per_byte = 10;  // 8N1

// More bytes than announced also makes the size unknown, so a percentage stays within 0 to 100.
bool size_known(const TransferMeter& meter) { return meter.total > 0 && meter.done <= meter.total; }

// The line has carried half as much again as moved forward: blocks come twice.
bool blocks_come_twice(const TransferMeter& meter) { return meter.done > 0 && meter.carried * 2 >= meter.done * 3; }

void take_line(TransferMeter& meter) {
    meter.carried = std::max(line_data_carried() - meter.carried_at_start, meter.done);
    meter.unproven = line_bytes_unproven();
}

}  // namespace

void meter_start(TransferMeter& meter, std::int64_t total, std::int64_t now_ms) {
    meter = TransferMeter{};
    meter.total = std::max<std::int64_t>(total, 0);
    meter.start_ms = now_ms;
    meter.now_ms = now_ms;
    meter.carried_at_start = line_data_carried();
    const ComportState& port = comport_state();
    meter.line_bytes_per_s = port.com_is_open ? port.baud / k_bits_per_byte : 0;
    take_line(meter);
}

void meter_update(TransferMeter& meter, std::int64_t done, std::int64_t now_ms) {
    meter.done = std::max<std::int64_t>(done, 0);
    meter.now_ms = std::max(now_ms, meter.start_ms);
    take_line(meter);
}

void meter_finish(TransferMeter& meter, std::int64_t now_ms) {
    meter_update(meter, meter.done, now_ms);
    meter.total = meter.done;
    meter.finished = true;
}

void meter_stop(TransferMeter& meter) { meter.stopped = true; }

bool meter_due(TransferMeter& meter) {
    const bool finished = size_known(meter) && meter.done == meter.total;
    // The first call passes because shown_ms is still -1. After a display at 1000 ms, 1249 is
    // refused and 1250 accepted, while a finished file skips the interval.
    if (meter.shown_ms >= 0 && !finished && meter.now_ms - meter.shown_ms < k_show_every_ms) return false;
    meter.shown_ms = meter.now_ms;
    return true;
}

int meter_percent(const TransferMeter& meter) {
    if (!size_known(meter)) return -1;
    // Rounded down: 999 of 1000 bytes gives 99, so 100 appears only with the last byte.
    return static_cast<int>(meter.done * 100 / meter.total);
}

namespace {

// Data bytes a second that the line carries for the file.
std::int64_t line_rate(const TransferMeter& meter) {
    const std::int64_t elapsed = meter.now_ms - meter.start_ms;
    if (elapsed >= k_enough_ms && meter.carried >= k_enough_bytes) return meter.carried * 1000 / elapsed;
    if (meter.line_bytes_per_s > 0) return meter.line_bytes_per_s;
    return elapsed > 0 ? meter.done * 1000 / elapsed : 0;
}

// The bytes of the rest of the file, and what the line carries for them: those still to
// come twice while a new line proves itself, twice.
std::int64_t left_of(const TransferMeter& meter) { return meter.total - meter.done; }
std::int64_t carried_for_rest(const TransferMeter& meter) {
    const std::int64_t left = left_of(meter);
    return left + (blocks_come_twice(meter) ? std::min(meter.unproven, left) : 0);
}

}  // namespace

std::int64_t meter_rate(const TransferMeter& meter) {
    const std::int64_t elapsed = meter.now_ms - meter.start_ms;
    if (meter.finished) return elapsed > 0 ? meter.done * 1000 / elapsed : 0;
    const std::int64_t rate = line_rate(meter);
    if (!size_known(meter) || left_of(meter) <= 0) return rate;
    return rate * left_of(meter) / carried_for_rest(meter);
}

std::int64_t meter_seconds_left(const TransferMeter& meter) {
    if (!size_known(meter) || meter.stopped) return -1;
    if (left_of(meter) <= 0) return 0;  // in, however quickly
    const std::int64_t rate = line_rate(meter);
    if (rate <= 0 || (meter.done == 0 && meter.line_bytes_per_s == 0)) return -1;
    // Rounded up, so that "0:00 left" means the file is in.
    return (carried_for_rest(meter) + rate - 1) / rate;
}

std::string meter_group(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left divide by three: 1234567 gets one before the 2 and
        // one before the 5.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::string meter_duration(std::int64_t seconds) {
    // 3725 seconds splits into 1, 2 and 5 and reads "1:02:05".
    const std::int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    auto two = [](std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    if (h > 0) return std::to_string(h) + ":" + two(m) + ":" + two(s);
    return std::to_string(m) + ":" + two(s);
}

std::string meter_figures(const TransferMeter& meter) {
    const int percent = meter_percent(meter);
    std::string line = percent >= 0 ? std::to_string(percent) + "%  " : std::string();
    line += meter_amount_line(meter);
    const std::int64_t left = meter_seconds_left(meter);
    if (left >= 0) line += "  " + meter_duration(left) + " left";
    return line;
}

std::string meter_amount_line(const TransferMeter& meter) {
    std::string line = meter_group(meter.done);
    if (size_known(meter)) line += " of " + meter_group(meter.total);
    return line + " bytes  " + meter_group(meter_rate(meter)) + " bytes/s";
}

std::string meter_bar_line(const TransferMeter& meter, int width) {
    const int percent = meter_percent(meter);
    if (percent < 0) return {};
    const std::string line = "[" + meter_bar(meter, width - k_bar_line_room) + "]" +
                             (percent < 10    ? "   "
                              : percent < 100 ? "  "
                                              : " ") +
                             std::to_string(percent) + "%";
    if (meter.stopped) return line + "  stopped";
    const std::int64_t left = meter_seconds_left(meter);
    if (left < 0) return line;
    // A first estimate of days on end would not fit: it is left out until it does.
    const std::string with_left = line + "  " + meter_duration(left) + " left";
    return static_cast<int>(with_left.size()) <= width ? with_left : line;
}

std::string meter_bar(const TransferMeter& meter, int width) {
    if (width <= 0) return {};
    const int percent = meter_percent(meter);
    // Rounded down: 41 percent of 10 cells fills 4.
    const int filled = percent < 0 ? 0 : percent * width / 100;
    return std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.');
}

}  // namespace cfy::link
