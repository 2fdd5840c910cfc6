// The program's error codes, their severities and texts, and the value an unwinding
// carries from the point of failure to its catcher.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cfy::core {

// Every error number the program raises, records or sends; each has text 3000 + code.
enum ErrorCode : int {
    k_not_allowed = 101,
    k_invalid_function = 102,
    k_cancelled_by_remote = 103,
    k_invalid_target = 104,
    k_cancelled = 105,
    k_link_timeout = 106,
    k_bad_sequence = 107,
    k_write_failed = 108,
    k_invalid_drive = 109,
    k_memory_full = 110,
    k_invalid_file = 111,
    k_invalid_directory = 112,
    k_logon_rejected = 113,
    k_invalid_folder = 114,
    k_file_not_found = 115,
    k_open_failed = 116,
    k_not_responding = 117,
    k_error_response = 118,
    k_bad_response = 119,
    k_remote_crash = 120,
    k_disconnected = 121,
    k_no_carrier = 122,
    k_not_supported = 123,
    k_port_unavailable = 124,
    k_io_error = 125,
    k_disk_full = 126,
    k_write_protected = 127,
    k_wrong_remote = 129,
    k_not_answering = 130,
    k_stored_copy_damaged = 131,    // a put's copy on the remote was read back different
    k_stored_copy_unchecked = 132,  // a put's copy on the remote could not be read back
    k_fetching_again = 133,         // told to the remote: the file it sends is refused and asked for again
    k_incompatible_version = 158,
};

// Whether the text of a translation error that the remote reports holds one "%s" for the
// display name of the source format (its codes 205, 206, 208 and 209).
[[nodiscard]] bool text_names_source_format(int code);

enum Severity : int { k_warning = 1, k_serious = 2, k_fatal = 3 };

struct ErrorCodeEntry {
    int code;
    int severity;
};
// The table in order, ended by code 0 with severity 2.
[[nodiscard]] const std::vector<ErrorCodeEntry>& error_table();
// The severity of a known code; nothing for a code the table lacks.
[[nodiscard]] const ErrorCodeEntry* find_error_code(int code);

// The severity an "E" message's letter names. A letter that names none counts as
// serious, never as the severity of some earlier error: the failure must still unwind.
[[nodiscard]] Severity severity_of_letter(std::uint8_t letter);
// The data bytes of the E message for `code`.
[[nodiscard]] std::vector<std::uint8_t> error_message(int code);

// What an unwinding carries to its catcher: the severity of an error already recorded,
// a restart of the link by the remote, or an error code raised as it is, unrecorded. Its
// number, as the trace shows it, is the severity (1 to 3), 4 for a restart, or the code.
class Unwind {
public:
    static constexpr Unwind of(Severity severity) { return Unwind(severity); }
    static constexpr Unwind restart() { return Unwind(k_restart_value); }
    static constexpr Unwind of_code(int code) { return Unwind(code); }

    [[nodiscard]] constexpr int number() const { return m_number; }
    [[nodiscard]] constexpr bool is_severity() const { return m_number >= k_warning && m_number <= k_fatal; }
    [[nodiscard]] constexpr bool is_restart() const { return m_number == k_restart_value; }
    [[nodiscard]] constexpr bool is_code() const { return !is_severity() && !is_restart(); }
    [[nodiscard]] constexpr Severity severity() const { return static_cast<Severity>(m_number); }
    constexpr bool operator==(const Unwind&) const = default;

private:
    static constexpr int k_restart_value = 4;
    explicit constexpr Unwind(int number) : m_number(number) {}
    int m_number;
};

}  // namespace cfy::core
