#include "link/transfer_meter.h"

#include <algorithm>

namespace cfy::link {

namespace {

constexpr std::int64_t k_show_every_ms = 250;
// What a bar line keeps beside its bar: the brackets, the percentage and "HH:MM:SS left".
constexpr int k_bar_line_room = 2 + 5 + 2 + 13;

bool size_known(const TransferMeter& meter) { return meter.total > 0 && meter.done <= meter.total; }

}  // namespace

void meter_start(TransferMeter& meter, std::int64_t total, std::int64_t now_ms) {
    meter = TransferMeter{};
    meter.total = std::max<std::int64_t>(total, 0);
    meter.start_ms = now_ms;
    meter.now_ms = now_ms;
}

void meter_update(TransferMeter& meter, std::int64_t done, std::int64_t now_ms) {
    meter.done = std::max<std::int64_t>(done, 0);
    meter.now_ms = std::max(now_ms, meter.start_ms);
}

void meter_finish(TransferMeter& meter, std::int64_t now_ms) {
    meter_update(meter, meter.done, now_ms);
    meter.total = meter.done;
}

void meter_stop(TransferMeter& meter) { meter.stopped = true; }

bool meter_due(TransferMeter& meter) {
    const bool finished = size_known(meter) && meter.done == meter.total;
    if (meter.shown_ms >= 0 && !finished && meter.now_ms - meter.shown_ms < k_show_every_ms) return false;
    meter.shown_ms = meter.now_ms;
    return true;
}

int meter_percent(const TransferMeter& meter) {
    if (!size_known(meter)) return -1;
    return static_cast<int>(meter.done * 100 / meter.total);
}

std::int64_t meter_rate(const TransferMeter& meter) {
    const std::int64_t elapsed = meter.now_ms - meter.start_ms;
    if (elapsed <= 0) return 0;
    return meter.done * 1000 / elapsed;
}

std::int64_t meter_seconds_left(const TransferMeter& meter) {
    if (!size_known(meter) || meter.done == 0 || meter.stopped) return -1;
    const std::int64_t left = meter.total - meter.done;
    if (left <= 0) return 0;  // in, however quickly
    const std::int64_t elapsed = meter.now_ms - meter.start_ms;
    if (elapsed <= 0) return -1;
    // Rounded up, so that "0:00 left" means the file is in.
    return (left * elapsed + meter.done * 1000 - 1) / (meter.done * 1000);
}

std::string meter_group(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::string meter_duration(std::int64_t seconds) {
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
    const int filled = percent < 0 ? 0 : percent * width / 100;
    return std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.');
}

}  // namespace cfy::link
