/*
 * Records the last error, whether it arose here or came from the remote, builds the message that
 * reports an error to the other side, and unwinds from a failure to its catcher. Local and remote
 * errors fill the same ErrorState, so the later one replaces the earlier. The table of codes
 * supplies the severity and the texts come from numbers based on 3000. Raising is separate from
 * recording: raise_error carries only a value, and needs a live CatcherScope.
 */
#include "app/errors.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "app/texts.h"
#include "diag/trace.h"
#include "platform/cformat.h"

namespace cfy::app {

namespace {

// Only one detail is held, the latest noted. catchers counts the CatcherScope objects alive.
struct ErrorsModule {
    ErrorState recorded;
    int catchers = 0;
    int detail_code = 0;  // the code the noted detail belongs to
    std::string detail;
};

ErrorsModule& module() {
    static ErrorsModule m;
    return m;
}

// The search stops at the closing entry, so code 0 itself is never found and yields nullptr, as an
// unlisted code does.
const ErrorCodeEntry* find_code(int code) {
    for (const auto& e : error_table()) {
        if (e.code == 0) break;
        if (e.code == code) return &e;
    }
    return nullptr;
}

}  // namespace

const std::vector<ErrorCodeEntry>& error_table() {
    static const std::vector<ErrorCodeEntry> table{
        {101, 2}, {102, 2}, {103, 1}, {104, 2}, {105, 1}, {106, 3}, {107, 2}, {108, 1}, {109, 2}, {110, 2},
        {111, 2}, {112, 2}, {113, 2}, {114, 2}, {115, 1}, {116, 1}, {117, 3}, {118, 3}, {119, 2}, {120, 3},
        {121, 2}, {122, 3}, {123, 2}, {124, 3}, {125, 1}, {126, 1}, {127, 1}, {129, 2}, {130, 3}, {131, 1}, {132, 1}, {158, 2},
        {0, 2},
    };
    return table;
}

ErrorState& error_state() { return module().recorded; }

void errors_reset() {
    module().recorded = ErrorState{};
    module().detail_code = 0;
    module().detail.clear();
}

void note_error_detail(int code, std::string detail) {
    module().detail_code = code;
    module().detail = std::move(detail);
}

// An unlisted code is recorded as a warning with the general text 3099. A listed one takes its own
// severity and text: 105 is a warning with text 3105.
int local_error(int code) {
    ErrorState& e = error_state();
    e.errorNo = code;
    e.error_Severity = k_warning;
    e.error_Text = cformat(getString(3099), {code});
    if (const ErrorCodeEntry* entry = find_code(code)) {
        e.error_Severity = entry->severity;
        e.error_Text = getString(3000 + code);
    }
    ErrorsModule& m = module();
    // The detail is added only when it was noted for this very code, and is dropped either way, so
    // it cannot attach itself to a later error.
    if (m.detail_code == code && !m.detail.empty()) e.error_Text += ": " + m.detail;
    m.detail_code = 0;
    m.detail.clear();
    // Cut after the detail is added, so an overlong text loses its end and not the code's own
    // wording.
    e.error_Text.resize(std::min<std::size_t>(e.error_Text.size(), 255));
    diag::trace_note(cformat("Local Error %d:%d", {code, e.error_Severity}));
    return e.error_Severity;
}

// Reads as many fields as the length allows: two bytes of code, high byte first, a severity
// letter, then text. A message too short for the code leaves the last number standing, while the
// text is replaced even when it is empty.
int remote_error(const std::uint8_t* data, std::size_t length) {
    ErrorState& e = error_state();
    if (length >= 2) e.errorNo = data[0] * 256 + data[1];
    if (length >= 3) {
        switch (data[2]) {
        case 'F': e.error_Severity = k_fatal; break;
        case 'S': e.error_Severity = k_serious; break;
        case 'W': e.error_Severity = k_warning; break;
        default: break;
        }
    }
    // A letter that names no severity keeps the last one; with none before, the failure
    // must still unwind as one.
    if (e.error_Severity < k_warning || e.error_Severity > k_fatal) e.error_Severity = k_serious;
    std::string text;
    for (std::size_t i = 3; i < length && data[i] != 0 && text.size() < 255; ++i)
        text += static_cast<char>(data[i]);
    e.error_Text = text;
    diag::trace_note(cformat("Remote Error %d:%d:%s", {e.errorNo, e.error_Severity, e.error_Text}));
    return e.error_Severity;
}

// Builds the layout remote_error reads: 105 becomes 0x00, 0x69, 'W' and its text. An unlisted code
// is sent under its own number but as serious with text 3000, whereas local_error would record it
// as a warning.
std::vector<std::uint8_t> error_message(int code) {
    const ErrorCodeEntry* entry = find_code(code);
    const int severity = entry ? entry->severity : 2;
    const int text_code = entry ? entry->code : 0;
    std::vector<std::uint8_t> data{static_cast<std::uint8_t>((code >> 8) & 0xFF),
                                   static_cast<std::uint8_t>(code & 0xFF),
                                   static_cast<std::uint8_t>(severity == 1 ? 'W' : severity == 3 ? 'F' : 'S')};
    std::string text = getString(3000 + text_code);
    data.insert(data.end(), text.begin(), text.end());
    return data;
}

// The trace record is written first, so it is there even when no catcher is active and the program
// aborts.
void raise_error(int value, const char* module_name, int line) {
    diag::trace_longjump(module_name, line, value);
    if (module().catchers == 0) {
        // A raise outside a request or the host loop is a program fault, never input's.
        std::fprintf(stderr, "raise_error(%d) from %s:%d with no catcher\n", value, module_name, line);
        assert(false && "raise_error with no catcher active");
        std::abort();
    }
    throw ErrorJumpSignal{value, module_name, line};
}

// Counting instead of setting a flag lets an inner scope end without making an outer one look
// gone. The destructor also runs while a raise unwinds, which keeps the count right.
CatcherScope::CatcherScope() { ++module().catchers; }
CatcherScope::~CatcherScope() { --module().catchers; }

// Static, so a handler can call it after the scope object has been destroyed by the unwinding.
int CatcherScope::caught(const ErrorJumpSignal& signal, const char* module_name, int line, std::string_view errno_name) {
    diag::trace_setjump(module_name, line, signal.value);
    diag::trace_int(errno_name, error_state().errorNo);
    return signal.value;
}

bool catcher_active() { return module().catchers > 0; }

}  // namespace cfy::app
