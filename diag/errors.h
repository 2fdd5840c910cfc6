// The record of the last error, from this machine or from the remote, and the one
// unwinding mechanism: a raise carries an Unwind from the point of failure to the one
// active catcher (a file-system request's entry or the host loop), with its trace records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace cfy::diag {

struct ErrorState {
    int errorNo = 0;
    int error_Severity = 0;
    std::string error_Text;  // at most 255 characters
};
[[nodiscard]] ErrorState& error_state();
void errors_reset();  // tests

// Records an error that arose here; returns its severity.
core::Severity local_error(int code);
// What the code's own text cannot say about a failure that is about to be recorded (the
// device and the system's reason, the drive whose folder has gone): the next local_error
// of that code appends it to error_Text. Any local_error forgets it.
void note_error_detail(int code, std::string detail);
// Records an error reported by the remote: the data of a received E message, at least
// the code and the letter. Returns its severity.
core::Severity remote_error(const std::uint8_t* data, std::size_t length);

// What a raise carries to its catcher.
struct ErrorJumpSignal {
    core::Unwind value;
    const char* module;
    int line;
};

// Writes the LongJump trace record and unwinds to the active catcher.
[[noreturn]] void raise_error(core::Unwind value, const char* module, int line);
[[noreturn]] inline void raise_error(core::Severity severity, const char* module, int line) {
    raise_error(core::Unwind::of(severity), module, line);
}

// Makes its scope the one catcher. The catcher writes the SetJump record itself when it
// receives a signal (`caught`).
class CatcherScope {
public:
    CatcherScope();
    ~CatcherScope();
    CatcherScope(const CatcherScope&) = delete;
    CatcherScope& operator=(const CatcherScope&) = delete;
    // Writes the SetJump record and the errorNo record; returns the value.
    static core::Unwind caught(const ErrorJumpSignal& signal, const char* module, int line,
                               std::string_view errno_name);
};
[[nodiscard]] bool catcher_active();

}  // namespace cfy::diag
