// The log: the user's record of one run in CFYWIN.LOG, created afresh by the first line
// of the run. Lines are at most 80 characters; every line is copied into the trace.
#pragma once

#include <cstdio>
#include <string_view>

namespace cfy::diag {

struct LogState {
    bool log_Open = false;
    bool log_Failed = false;  // final for the run: lines then only reach the trace
    std::FILE* file = nullptr;
    bool to_stderr = false;     // each line also on standard error (Answer mode as a service)
    bool summary_last = false;  // the last lines written are a Communications Error Summary
};

[[nodiscard]] LogState& log_state();
void log_reset();  // tests

inline constexpr const char* k_log_file_name = "CFYWIN.LOG";
inline constexpr int k_log_plain = 0;
inline constexpr int k_log_event = 1;
inline constexpr int k_log_detail = 2;

void log_line(std::string_view text, int style);
void log_close();
// Writes the Communications Error Summary from the block protocol's counters.
void comm_summary();

// The line counters the summary reports, kept by the block protocol for the whole run.
struct BlockStats {
    int sent = 0;
    int sent_naks = 0;
    int sent_retries = 0;
    int received = 0;
    int recv_naks = 0;
    int recv_retries = 0;
    int len_errors = 0;
    int seq_errors = 0;
    int bcc_errors = 0;
    int repeats = 0;
    int flushes = 0;
};
[[nodiscard]] BlockStats& block_stats();

}  // namespace cfy::diag
