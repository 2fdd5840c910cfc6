// The trace: a plain-text diagnostic file of every byte on the line, grouped by
// direction, with typed records from all modules. Every record does nothing while no
// trace file is open, so callers never test for it, and nothing here fails its caller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace cfy::diag {

struct TraceState {
    bool trace_On = false;      // tracing wanted
    bool trace_Active = false;  // a trace file is open
    int file_counter = 0;
    std::string file_name;
    int commit_level = 1;
    int last_direction = 5;  // 5: none yet
    bool new_line_request = true;
    bool line_end = false;
    int column = 2;
    bool mask_data = false;   // the bytes being traced are a secret: shown as one '*'
    bool mask_shown = false;  // the '*' of the present run of secret bytes is written
    struct Held {
        std::uint8_t byte;
        int direction;
    };
    bool holding = false;  // bytes are kept back until it is known whether they are secret
    std::vector<Held> held;
    std::FILE* file = nullptr;
};

[[nodiscard]] TraceState& trace_state();
// Closes any open trace file and forgets everything (tests).
void trace_reset();

void trace_open();
void trace_close();
void trace_level(int level);
void trace_write(std::string_view text);
void trace_note(std::string_view text);
void trace_log(std::string_view text);
void trace_status(std::string_view text);
void trace_int(std::string_view name, int value);
void trace_long(std::string_view name, long value);
void trace_str(std::string_view name, std::string_view text);
void trace_function(std::string_view module, int line, int value);
void trace_longjump(std::string_view module, int line, int error);
void trace_setjump(std::string_view module, int line, int value);
// direction 0 received, 1 sent
void trace_byte(std::uint8_t byte, int direction);
// While set, traced bytes show as '*': the data of a log-on block carries the password.
// A run of them is shown as a single '*'.
void trace_mask(bool on);
// Keeps the bytes traced from now on back, until trace_release writes them, those whose
// bit is set in `masked` (bit 0 the first) as secret: the length of a block comes before
// its type, which tells whether the block is a log-on.
void trace_hold();
void trace_release(std::uint32_t masked);

inline constexpr int k_trace_received = 0;
inline constexpr int k_trace_sent = 1;

}  // namespace cfy::diag
