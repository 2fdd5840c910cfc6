/*
 * Writes the closing report as text: a title, the duration in seconds, then the same six counters
 * for each direction. The direction's name goes before each key, so both sets can share one flat
 * list.
 */
#include "tools/linesim/line_stats.h"

#include <cstdio>

namespace linesim {

namespace {

void append_direction(std::string& text, const char* name, const DirectionStats& stats) {
    // For "a_to_b", "bytes_in" and 12 this adds "a_to_b_bytes_in=12".
    const auto line = [&](const char* key, std::uint64_t value) {
        text += name;
        text += '_';
        text += key;
        text += '=';
        text += std::to_string(value);
        text += '\n';
    };
    line("bytes_in", stats.bytes_in);
    line("bytes_out", stats.bytes_out);
    line("bits_flipped", stats.bits_flipped);
    line("bytes_dropped", stats.bytes_dropped);
    line("bytes_discarded", stats.bytes_discarded);
    line("bytes_injected", stats.bytes_injected);
}

}  // namespace

std::string format_report(const LineReport& report) {
    std::string text = "linesim statistics\n";
    char seconds[32];
    // Three decimals keep milliseconds: 1500 ms prints as 1.500.
    std::snprintf(seconds, sizeof seconds, "%.3f", std::chrono::duration<double>(report.duration).count());
    text += "duration_s=";
    text += seconds;
    text += '\n';
    append_direction(text, "a_to_b", report.a_to_b);
    append_direction(text, "b_to_a", report.b_to_a);
    return text;
}

}  // namespace linesim
