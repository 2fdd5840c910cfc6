#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cfyremote {

// The data of an "E" message: code (most significant byte first), severity letter, text.
struct ErrorReply {
    std::uint16_t code = 0;
    char severity = 'S';  // 'W' warning, 'S' serious, 'F' fatal
    std::string text{};
};

[[nodiscard]] std::vector<std::uint8_t> encode_error(const ErrorReply& error);
// Nothing when the data are too short to hold code and severity.
[[nodiscard]] std::optional<ErrorReply> decode_error(std::span<const std::uint8_t> data);

// The errors this Macintosh reports. Codes the PC knows keep their meaning; 205 to 210 are
// this program's own, and 205, 206 and 208 carry one "%s" for the source format's name.
enum class PeerError : std::uint16_t {
    cancelled = 105,
    write_failed = 108,
    no_such_file = 111,
    logon_rejected = 113,
    no_such_folder = 114,
    open_failed = 116,
    bad_message = 119,
    not_supported = 123,
    no_translator = 205,
    damaged_source = 206,
    name_refused = 207,
    too_large = 208,
    record_overflow = 210,
};

[[nodiscard]] ErrorReply peer_error(PeerError error);

}  // namespace cfyremote
