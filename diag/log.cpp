#include "diag/log.h"

#include <string>

#include "core/texts.h"
#include "diag/trace.h"
#include "platform/cformat.h"
#include "platform/clock.h"
#include "platform/kit/kit.h"
#include "platform/own_files.h"
#include "platform/safe_text.h"

namespace cfy::diag {

namespace {

constexpr std::size_t k_max_text = 240;
constexpr std::size_t k_line_width = 80;

std::string two(int v) { return cformat("%02d", {v}); }

std::string time_text() {
    auto t = platform::clock().wall_time();
    return two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
}

bool write_all(std::FILE* f, std::string_view s) { return std::fwrite(s.data(), 1, s.size(), f) == s.size(); }

// Writes one built line in pieces of at most 80 characters, each cut at its last blank
// within the first 81 characters; the next piece begins with that blank.
bool write_broken(std::FILE* f, std::string_view line) {
    while (line.size() > k_line_width) {
        std::size_t cut = k_line_width;
        // The search may start at index 80, since a blank there still leaves an 80-character
        // piece. It stops at 1 because a continued piece has its blank at index 0: cutting there
        // would remove nothing and loop forever. Without a blank the cut stays at 80. The closing
        // newline counts too, so 79 characters plus newline pass whole.
        for (std::size_t p = k_line_width; p >= 1; --p) {
            if (line[p] == ' ') {
                cut = p;
                break;
            }
        }
        if (!write_all(f, line.substr(0, cut)) || !write_all(f, "\n")) return false;
        line.remove_prefix(cut);
    }
    return write_all(f, line);
}

// Latches the failure and drops the file, leaving log_close nothing to do.
void fail(std::string_view message) {
    LogState& s = log_state();
    kit::kit_error_box(message);
    s.log_Failed = true;
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.log_Open = false;
}

void log_open() {
    LogState& s = log_state();
    if (s.log_Failed) return;
    auto t = platform::clock().wall_time();
    std::string date = two(t.month) + "/" + two(t.day) + "/" + two(t.year % 100);
    std::string time = time_text();
    if (const int error = platform::open_own_file(k_log_file_name, platform::OwnFileMode::replace, s.file)) {
        kit::kit_error_box(cformat("Could not open Log File %s", {k_log_file_name}) + ": " +
                           platform::own_file_problem(error));
        s.log_Failed = true;
        return;
    }
    s.log_Open = true;
    bool ok = write_all(s.file, cformat("%s %s %s", {core::getString(518), date, time}) + "\n") &&
              write_all(s.file, cformat("%s\n", {"CFYWIN 6.00"}) + "\n");
    std::fclose(s.file);
    s.file = nullptr;
    if (!ok || platform::open_own_file(k_log_file_name, platform::OwnFileMode::append, s.file) != 0)
        fail("Error while writing Log File");
}

}  // namespace

LogState& log_state() {
    static LogState s;
    return s;
}

void log_reset() {
    LogState& s = log_state();
    if (s.file) std::fclose(s.file);
    s = LogState{};
}

// The line as the log shows it, in its style: names in the text cannot break or forge it.
std::string built_line(std::string_view text, int style) {
    const std::string cut = platform::safe_text(text).substr(0, k_max_text);
    if (style == k_log_plain) return cformat("%s\n", {cut});
    if (style == k_log_event) return cformat("%s %s\n", {time_text(), cut});
    return cformat("         %s\n", {cut});
}

void log_line(std::string_view text, int style) {
    LogState& s = log_state();
    s.summary_last = false;
    const bool failed_before = s.log_Failed;
    if (!s.log_Open && !failed_before) log_open();
    const std::string line = built_line(text, style);
    // Without a file the copy on standard error is all the record there is.
    if (s.to_stderr) (void)write_all(stderr, line);
    if (!s.log_Open) {
        if (failed_before) trace_log(platform::safe_text(text));
        return;
    }
    if (!write_broken(s.file, line) || std::fflush(s.file) != 0) {
        fail("Error while writing Log File");
        return;
    }
    trace_log(line);
}

void log_close() {
    LogState& s = log_state();
    if (!s.log_Open) return;
    log_line(core::getString(519), k_log_plain);
    // The closing line above may itself have failed and closed the file, hence the test.
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.log_Open = false;
}

BlockStats& block_stats() {
    static BlockStats stats;
    return stats;
}

// A second summary with nothing between would only repeat the first (Exit while on-line
// ends the connection, which writes one, and then writes its own).
void comm_summary() {
    if (log_state().summary_last) return;
    const BlockStats& b = block_stats();
    log_line(core::getString(521), k_log_event);
    std::string sent = cformat(core::getString(522), {b.sent, b.sent_naks, b.sent_retries});
    log_line(sent, k_log_detail);
    trace_note(sent);
    std::string received = cformat(core::getString(523), {b.received, b.recv_naks, b.recv_retries});
    log_line(received, k_log_detail);
    trace_note(received);
    std::string errors =
        cformat(core::getString(524), {b.len_errors, b.seq_errors, b.bcc_errors, b.repeats, b.flushes});
    log_line(errors, k_log_detail);
    trace_note(errors);
    log_state().summary_last = true;
}

}  // namespace cfy::diag
