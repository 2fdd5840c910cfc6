// Progress figures of one file in motion: how far, how fast and how long still to go.
// The status screens and the command line both take their figures from here, so that
// they always say the same.
#pragma once

#include <cstdint>
#include <string>

namespace cfy::link {

// The rate is that of the line: the data bytes it has carried for the file, every copy of
// a block counted, over the time so far (before enough has moved, the port's own speed).
// Bytes that moved forward are what is done; the copies a receiver asks for a second time
// on a new line are not, and while they come the rest is reckoned at the line's rate with
// those still to come twice counted twice. So neither figure halves and doubles while a
// new line proves itself.
struct TransferMeter {
    std::int64_t total = 0;  // bytes expected; 0 when not known
    std::int64_t done = 0;   // bytes moved forward so far
    std::int64_t start_ms = 0;
    std::int64_t now_ms = 0;
    std::int64_t shown_ms = -1;         // when the figures were last shown; -1 never
    std::int64_t carried_at_start = 0;  // the line's data bytes before the file began
    std::int64_t carried = 0;           // data bytes the line has carried for the file
    std::int64_t unproven = 0;          // bytes still to come before the line has proved clean
    std::int64_t line_bytes_per_s = 0;  // the port's own speed; 0 when not known
    bool finished = false;
    bool stopped = false;  // the file stopped short of its end: no time is left to tell
};

// Starts a file of `total` bytes (0: size unknown) at `now_ms`, on the line as it stands.
void meter_start(TransferMeter& meter, std::int64_t total, std::int64_t now_ms);
// Records `done` bytes so far at `now_ms`, and what the line has carried meanwhile.
void meter_update(TransferMeter& meter, std::int64_t done, std::int64_t now_ms);
// The file is in at `now_ms`: its size is what has moved, whatever its entry said (a
// translated file differs in size from its source).
void meter_finish(TransferMeter& meter, std::int64_t now_ms);
// The file will move no further (stopped, or failed).
void meter_stop(TransferMeter& meter);
// Whether the figures are worth showing again: at most four times a second, and always
// once the last byte is in. Marks them shown when it says yes.
[[nodiscard]] bool meter_due(TransferMeter& meter);

// 0..100, or -1 when the size is not known (0, or smaller than what has moved).
[[nodiscard]] int meter_percent(const TransferMeter& meter);
// Bytes a second at which the file moves (above); over the whole file once it is in; 0
// before anything can be told.
[[nodiscard]] std::int64_t meter_rate(const TransferMeter& meter);
// Whole seconds still to go at that rate, or -1 when that cannot be told.
[[nodiscard]] std::int64_t meter_seconds_left(const TransferMeter& meter);

// "1,048,576" style grouping of a byte count.
[[nodiscard]] std::string meter_group(std::int64_t value);
// "H:MM:SS", or "M:SS" under an hour.
[[nodiscard]] std::string meter_duration(std::int64_t seconds);
// The figures as one line, e.g. "42%  440,320 of 1,048,576 bytes  1,920 bytes/s  5:18 left";
// without a percentage or time left when the size is not known.
[[nodiscard]] std::string meter_figures(const TransferMeter& meter);
// The two lines of a status screen, for a screen too narrow for meter_figures: the bytes
// and the rate ("440,320 of 1,048,576 bytes  1,920 bytes/s", without the size when it is
// not known), and the bar with the percentage and the time left, `width` cells at most
// ("[####....]  41%  5:17 left", or "... 41%  stopped"; empty when the size is not known).
[[nodiscard]] std::string meter_amount_line(const TransferMeter& meter);
[[nodiscard]] std::string meter_bar_line(const TransferMeter& meter, int width);
// A bar of `width` cells, '#' for the part done and '.' for the rest; all '.' when the
// size is not known.
[[nodiscard]] std::string meter_bar(const TransferMeter& meter, int width);

}  // namespace cfy::link
