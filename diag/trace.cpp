/*
 * Writes the trace file, which mixes typed text records with the bytes that pass in each
 * direction. Everything works on the one TraceState: trace_open makes it active, and until then,
 * or after a failed reopening, records and bytes are dropped. A typed record sets
 * new_line_request, by which trace_byte knows to begin a fresh direction line. The commit level
 * decides how often the file is closed and reopened: 1 after notes, 2 after each typed record and
 * line break, 3 after each byte as well. Bytes can also be held back until trace_release says
 * which are secret.
 */
#include "diag/trace.h"

#include <cerrno>
#include <vector>

#include "platform/cformat.h"
#include "platform/clock.h"
#include "platform/kit/kit.h"
#include "platform/own_files.h"

namespace cfy::diag {

namespace {

constexpr std::size_t k_max_record = 255;

struct ByteName {
    std::uint8_t byte;
    const char* name;
};
// The entry for 0x20 stands for a full stop, not a space: trace_byte swaps the two before it looks
// here.
constexpr ByteName k_byte_names[] = {{0x08, "Bs"},  {0x09, "Ht"}, {0x0A, "Lf"}, {0x0D, "Cr"},
                                     {0x1B, "Esc"}, {0x20, "Pd"}, {0x9B, "Csi"}};

const char* byte_name(std::uint8_t b) {
    for (const auto& n : k_byte_names)
        if (n.byte == b) return n.name;
    return nullptr;
}

std::string two(int v) { return cformat("%02d", {v}); }

std::string time_text() {
    auto t = platform::clock().wall_time();
    return two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
}

std::string date_text() {
    auto t = platform::clock().wall_time();
    return two(t.month) + "/" + two(t.day) + "/" + two(t.year % 100);
}

// Puts written data on disk by closing the file and opening it again for appending. When
// the reopening fails the trace stops: nothing is written into a closed file.
void commit() {
    TraceState& s = trace_state();
    if (!s.file) return;
    std::fclose(s.file);
    // Cleared before the reopening, so that no later fclose gets a handle already closed.
    s.file = nullptr;
    if (platform::open_own_file(s.file_name, platform::OwnFileMode::append, s.file) != 0) s.trace_Active = false;
}

void raw_write(std::string_view text) {
    TraceState& s = trace_state();
    if (!s.trace_Active || !s.file) return;
    std::fwrite(text.data(), 1, text.size(), s.file);
}

// A typed record: at most 255 characters, committed at level 2 and up, and the next byte
// begins a fresh direction line.
void record(std::string text) {
    TraceState& s = trace_state();
    if (!s.trace_Active) return;
    // The cut applies to the finished record, so a long one loses its closing bracket and line
    // feed.
    if (text.size() > k_max_record) text.resize(k_max_record);
    trace_write(text);
}

}  // namespace

TraceState& trace_state() {
    static TraceState s;
    return s;
}

// Closes without the closing line and puts the file counter back with the rest, so names start
// over.
void trace_reset() {
    TraceState& s = trace_state();
    if (s.file) std::fclose(s.file);
    s = TraceState{};
}

void trace_write(std::string_view text) {
    TraceState& s = trace_state();
    if (!s.trace_Active) return;
    raw_write(text);
    // The text has broken into any line of bytes, so the next byte needs its direction shown
    // again.
    s.new_line_request = true;
    if (s.commit_level >= 2) commit();
}

void trace_open() {
    TraceState& s = trace_state();
    if (s.trace_Active) return;
    std::string date = date_text();
    std::string time = time_text();
    std::string name = cformat("Trace.%d", {s.file_counter});
    // Counted before the opening is tried, so a failed name is not used again by the next attempt.
    // A counter of 0 gives "Trace", 1 gives "Trace.1".
    ++s.file_counter;
    if (s.file_counter == 1) name = "Trace";
    std::FILE* f = nullptr;
    if (const int error = platform::open_own_file(name, platform::OwnFileMode::replace, f)) {
        // Only a name that stands for something else is told: the trace never writes
        // through it, and the user who asked for a trace should know why there is none.
        if (error == ELOOP || error == EMLINK || error == EINVAL)
            kit::kit_error_box(cformat("Could not open Trace File %s: %s", {name, platform::own_file_problem(error)}));
        return;
    }
    s.file = f;
    s.file_name = name;
    // Must be set before the heading is written, because trace_write drops text while the trace is
    // inactive.
    s.trace_Active = true;
    s.last_direction = 5;
    s.new_line_request = true;
    trace_write(cformat("%s %s\n", {"Crossferry", cformat("Trace %s %s\n", {date, time})}));
}

void trace_close() {
    TraceState& s = trace_state();
    if (!s.trace_Active) return;
    // Written while the trace is still active. Its commit may fail to reopen the file, which is
    // why the handle is tested next.
    trace_write(cformat("\nTrace Closed At %s\n", {time_text()}));
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.trace_Active = false;
}

// A level outside 0 to 3 counts as 1.
void trace_level(int level) { trace_state().commit_level = level >= 0 && level <= 3 ? level : 1; }

void trace_note(std::string_view text) {
    TraceState& s = trace_state();
    if (!s.trace_Active) return;
    record(cformat("\nNote:<%s>\n", {text}));
    // Level 1 commits only here; from level 2 on, trace_write has already done it.
    if (s.commit_level == 1) commit();
}

// The cut at 72 characters keeps the label and text within 80 columns. No line feed is added at
// the end, since the next record or direction line begins with one.
void trace_log(std::string_view text) { record(cformat("\nLog:%s", {text.substr(0, 72)})); }
void trace_status(std::string_view text) { record(cformat("\nStatus:%s", {text.substr(0, 72)})); }
void trace_int(std::string_view name, int value) { record(cformat("\nInt:<%s = %d>\n", {name, value})); }
void trace_long(std::string_view name, long value) { record(cformat("\nLong:<%s = %ld>\n", {name, value})); }

void trace_function(std::string_view module, int line, int value) {
    record(cformat("\nFunction:** %s line %d ** value = %d\n", {module, line, value}));
}

void trace_longjump(std::string_view module, int line, int error) {
    record(cformat("\nLongJump:<longjmp from '%s', line: %d, error = %d>\n", {module, line, error}));
}

void trace_setjump(std::string_view module, int line, int value) {
    record(cformat("\nSetJump:<Return to setjmp in '%s', line: %d, value = %d>\n", {module, line, value}));
}

// Writes head and text separately, each cut to 255 characters, and so repeats the closing steps of
// trace_write once for both. The number in the head is the full length, even when the text is cut.
void trace_str(std::string_view name, std::string_view text) {
    TraceState& s = trace_state();
    if (!s.trace_Active) return;
    std::string head = cformat("\nStr:<%s(%d):", {name, static_cast<int>(text.size())});
    if (head.size() > k_max_record) head.resize(k_max_record);
    raw_write(head);
    // A text that would pass 80 characters moves to a line of its own. With the name "x", whose
    // head takes 12 characters, 68 still fit and 69 do not.
    std::string tail = head.size() + text.size() > 80 ? cformat("\n   :%s>\n", {text}) : cformat("%s>\n", {text});
    if (tail.size() > k_max_record) tail.resize(k_max_record);
    raw_write(tail);
    s.new_line_request = true;
    if (s.commit_level >= 2) commit();
}

void trace_mask(bool on) {
    TraceState& s = trace_state();
    // Only the change from off to on starts a new run with its own '*'; asking again while on
    // continues the run.
    if (on && !s.mask_data) s.mask_shown = false;
    s.mask_data = on;
}

void trace_hold() { trace_state().holding = true; }

// Replays the held bytes, with bit i of `masked` marking byte i as secret. For the bytes A B C D
// and the mask 0110 in binary, it shows A*D.
void trace_release(std::uint32_t masked) {
    TraceState& s = trace_state();
    // Must be off before the replay, or trace_byte would put the bytes back into the held list.
    s.holding = false;
    const std::vector<TraceState::Held> held = std::move(s.held);
    s.held.clear();
    const bool was_masked = s.mask_data;
    for (std::size_t i = 0; i < held.size(); ++i) {
        // The index is tested first because shifting a 32-bit value by 32 or more is undefined;
        // only the first 32 bytes can be marked.
        trace_mask(i < 32 && (masked >> i & 1) != 0);
        trace_byte(held[i].byte, held[i].direction);
    }
    trace_mask(was_masked);
}

void trace_byte(std::uint8_t byte, int direction) {
    TraceState& s = trace_state();
    if (!s.trace_Active) return;
    if (s.holding) {
        s.held.push_back({byte, direction});
        return;
    }
    // A run of secret bytes shows as one '*', so that not even its length is told.
    if (s.mask_data && s.mask_shown) return;
    if (direction != s.last_direction || s.new_line_request) {
        s.last_direction = direction;
        raw_write(direction == k_trace_received ? "\nI:" : "\nO:");
        s.line_end = false;
        s.new_line_request = false;
        // Counts the two characters of "I:" or "O:" already on the line.
        s.column = 2;
    }
    // The byte is replaced before the line-end test below, so a secret carriage return or line
    // feed does not show through a line break.
    if (s.mask_data) {
        byte = '*';
        s.mask_shown = true;
    }
    const bool cr_or_lf = byte == 0x0A || byte == 0x0D;
    // Breaks before the first byte after a run of Cr and Lf, so that Cr Lf stays together, before
    // an Esc or Csi past column 70, and past column 80. The width is tested before writing: a
    // "<00>" begun at column 80 still fits the test and ends at 84.
    if ((s.line_end && !cr_or_lf) || ((byte == 0x1B || byte == 0x9B) && s.column > 70) || s.column > 80) {
        raw_write("\n :");
        s.line_end = false;
        s.column = 2;
        if (s.commit_level >= 2) commit();
    }
    // A space shows as '.', so a real full stop must look different: it becomes 0x20, fails the
    // printable test and comes out as "<Pd>".
    if (byte == 0x20) byte = '.';
    else if (byte == 0x2E) byte = 0x20;
    std::string shown;
    if (byte >= 0x21 && byte <= 0x7E) {
        shown = std::string(1, static_cast<char>(byte));
    } else if (const char* name = byte_name(byte)) {
        shown = cformat("<%s>", {name});
    } else {
        shown = cformat("<%02x>", {static_cast<int>(byte)});
    }
    raw_write(shown);
    if (cr_or_lf) s.line_end = true;
    s.column += static_cast<int>(shown.size());
    if (s.commit_level == 3) commit();
}

}  // namespace cfy::diag
