/*
 * Keeps one record of the last error and turns a failure into a C++ exception. The usual order is
 * note_error_detail, local_error, then raise_error with the severity returned. The record must be
 * filled before the raise, because the catcher traces its errorNo on arrival.
 */
#include "diag/errors.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "core/texts.h"
#include "diag/trace.h"
#include "platform/cformat.h"

namespace cfy::diag {

namespace {

struct ErrorsModule {
    ErrorState recorded;
    // Live CatcherScope objects; raise_error refuses to throw while this is 0.
    int catchers = 0;
    int detail_code = 0;  // the code the noted detail belongs to
    std::string detail;
};

ErrorsModule& module() {
    static ErrorsModule m;
    return m;
}

}  // namespace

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

core::Severity local_error(int code) {
    ErrorState& e = error_state();
    e.errorNo = code;
    e.error_Severity = core::k_warning;
    // Stands for codes the table does not know: a warning with the general text 3099. A known code
    // 12 would replace it with text 3012.
    e.error_Text = cformat(core::getString(3099), {code});
    if (const core::ErrorCodeEntry* entry = core::find_error_code(code)) {
        e.error_Severity = entry->severity;
        e.error_Text = core::getString(3000 + code);
    }
    ErrorsModule& m = module();
    // A detail noted for another code is not appended, yet it is cleared below all the same, so it
    // cannot turn up on a later error.
    if (m.detail_code == code && !m.detail.empty()) e.error_Text += ": " + m.detail;
    m.detail_code = 0;
    m.detail.clear();
    e.error_Text.resize(std::min<std::size_t>(e.error_Text.size(), 255));
    trace_note(cformat("Local Error %d:%d", {code, e.error_Severity}));
    return static_cast<core::Severity>(e.error_Severity);
}

core::Severity remote_error(const std::uint8_t* data, std::size_t length) {
    ErrorState& e = error_state();
    // High byte first: 0x01 0x2C gives 300. With fewer than two bytes the previous errorNo stays.
    if (length >= 2) e.errorNo = data[0] * 256 + data[1];
    e.error_Severity = core::severity_of_letter(length >= 3 ? data[2] : 0);
    std::string text;
    // The text follows the two code bytes and the letter, and ends at a zero byte, the end of the
    // data or 255 characters.
    for (std::size_t i = 3; i < length && data[i] != 0 && text.size() < 255; ++i) text += static_cast<char>(data[i]);
    e.error_Text = text;
    trace_note(cformat("Remote Error %d:%d:%s", {e.errorNo, e.error_Severity, e.error_Text}));
    return static_cast<core::Severity>(e.error_Severity);
}

void raise_error(core::Unwind value, const char* module_name, int line) {
    // Traced before the throw, so it precedes the SetJump record that the catcher writes.
    trace_longjump(module_name, line, value.number());
    if (module().catchers == 0) {
        // A raise outside a request or the host loop is a program fault, never input's.
        std::fprintf(stderr, "raise_error(%d) from %s:%d with no catcher\n", value.number(), module_name, line);
        // Stops debug builds here; abort covers builds where assert is compiled out.
        assert(false && "raise_error with no catcher active");
        std::abort();
    }
    throw ErrorJumpSignal{value, module_name, line};
}

CatcherScope::CatcherScope() { ++module().catchers; }
CatcherScope::~CatcherScope() { --module().catchers; }

core::Unwind CatcherScope::caught(const ErrorJumpSignal& signal, const char* module_name, int line,
                                  std::string_view errno_name) {
    trace_setjump(module_name, line, signal.value.number());
    trace_int(errno_name, error_state().errorNo);
    return signal.value;
}

bool catcher_active() { return module().catchers > 0; }

}  // namespace cfy::diag
