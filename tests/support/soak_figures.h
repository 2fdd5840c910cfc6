// Test support for soak runs: what a running program holds (open descriptors, resident
// memory, its log), read from /proc, and the figures of a run of calls: those at its
// 10th and its last clean call, and the log lines each clean call added.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace cfy::test {

inline constexpr int k_soak_first_measured = 10;  // the calls before it let the program settle

// The run's length from `variable` (CFY_SOAK_CALLS, CFY_SOAK_CYCLES), else `fallback`.
[[nodiscard]] int soak_length(const char* variable, int fallback);

struct Usage {
    int descriptors = 0;
    long rss_kb = 0;
    std::uintmax_t log_bytes = 0;
    int log_lines = 0;
};

// Of process `pid` (this one when 0), with the log file `log`.
[[nodiscard]] Usage usage_of(pid_t pid, const std::filesystem::path& log);

struct SoakFigures {
    Usage tenth;
    Usage last;
    std::vector<int> lines_per_call;
    int clean = 0;
    int refused = 0;
    int cut = 0;
    int silent = 0;
    std::uint64_t file_bytes = 0;

    // After clean call `call` of `calls`: `after_clean` when the call before it was clean
    // too, so that nothing else logged in between.
    void record(int call, int calls, const Usage& before, const Usage& now, bool after_clean);
    // Descriptors the same at the 10th and the last call; with `same_lines`, the same log
    // lines for each call too.
    void expect_steady(bool same_lines = true) const;
    // The run's "[soak]" line.
    void print(const char* kind, int calls, std::int64_t seconds) const;
};

}  // namespace cfy::test
