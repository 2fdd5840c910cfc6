// Error codes with severity and text, the records of an error from this machine or from
// the remote, the E message, and the one unwinding mechanism: a raise carries a value
// from the point of failure to the one active catcher (a file-system request's entry or
// the host loop).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cfy::app {

inline constexpr int k_warning = 1;
inline constexpr int k_serious = 2;
inline constexpr int k_fatal = 3;

struct ErrorCodeEntry {
    int code;
    int severity;
};
// The table in order, ended by code 0 with severity 2.
[[nodiscard]] const std::vector<ErrorCodeEntry>& error_table();

struct ErrorState {
    int errorNo = 0;
    int error_Severity = 0;
    std::string error_Text;  // at most 255 characters
};
[[nodiscard]] ErrorState& error_state();
void errors_reset();  // tests

// Records an error that arose here; returns its severity.
int local_error(int code);
// What the code's own text cannot say about a failure that is about to be recorded (the
// device and the system's reason, the drive whose folder has gone): the next local_error
// of that code appends it to error_Text. Any local_error forgets it.
void note_error_detail(int code, std::string detail);
// Records an error reported by the remote: the data of a received E message. Returns its
// severity: the one its letter names, else the one last recorded, else serious.
int remote_error(const std::uint8_t* data, std::size_t length);
// The data bytes of the E message for `code` (what send_error sends).
[[nodiscard]] std::vector<std::uint8_t> error_message(int code);

// What a raise carries to its catcher.
struct ErrorJumpSignal {
    int value;
    const char* module;
    int line;
};

// Writes the LongJump trace record and unwinds to the active catcher.
[[noreturn]] void raise_error(int value, const char* module, int line);

// Makes its scope the one catcher. The catcher writes the SetJump record itself when it
// receives a signal (`caught`).
class CatcherScope {
public:
    CatcherScope();
    ~CatcherScope();
    CatcherScope(const CatcherScope&) = delete;
    CatcherScope& operator=(const CatcherScope&) = delete;
    // Writes the SetJump record and the errorNo record; returns the value.
    static int caught(const ErrorJumpSignal& signal, const char* module, int line, std::string_view errno_name);
};
[[nodiscard]] bool catcher_active();

}  // namespace cfy::app
