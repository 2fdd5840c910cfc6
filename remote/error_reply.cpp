/*
 * Packs an error reply into bytes, unpacks it again, and supplies the severity and wording for the
 * errors this side reports. Three bytes of code and severity come first, and the text takes the
 * rest without a length or a terminator, so the size of the data alone says where it ends.
 */
#include "remote/error_reply.h"

#include <algorithm>

namespace cfyremote {

std::vector<std::uint8_t> encode_error(const ErrorReply& error) {
    std::vector<std::uint8_t> out(3 + error.text.size());
    // High byte first: code 300 is sent as 01 2C.
    out[0] = static_cast<std::uint8_t>(error.code >> 8);
    out[1] = static_cast<std::uint8_t>(error.code & 0xFF);
    out[2] = static_cast<std::uint8_t>(error.severity);
    std::copy(error.text.begin(), error.text.end(), out.begin() + 3);
    return out;
}

std::optional<ErrorReply> decode_error(std::span<const std::uint8_t> data) {
    // Exactly three bytes are enough and give an empty text.
    if (data.size() < 3) return std::nullopt;
    ErrorReply error;
    error.code = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    error.severity = static_cast<char>(data[2]);
    error.text.assign(data.begin() + 3, data.end());
    return error;
}

// The "%s" in some texts is returned as it stands; the caller has to put the format's name in
// before the text is shown.
ErrorReply peer_error(PeerError error) {
    const auto code = static_cast<std::uint16_t>(error);
    // Has no default, so that compilers can warn when a new PeerError lacks a case.
    switch (error) {
    case PeerError::cancelled: return {code, 'W', "Cancelled at your request"};
    case PeerError::write_failed: return {code, 'W', "Write Error to File or Disk Full on the Macintosh"};
    case PeerError::no_such_file: return {code, 'W', "The File does not exist on the Macintosh"};
    case PeerError::logon_rejected: return {code, 'S', "Logon Rejected - Check Settings and Password"};
    case PeerError::no_such_folder: return {code, 'W', "The Folder does not exist on the Macintosh"};
    case PeerError::open_failed: return {code, 'W', "The File could not be opened on the Macintosh"};
    case PeerError::bad_message: return {code, 'S', "Unexpected Message - Transfer Abandoned"};
    case PeerError::not_supported: return {code, 'W', "Request not Supported by the Macintosh"};
    case PeerError::no_translator: return {code, 'W', "No Translator from %s to the Requested Format"};
    case PeerError::damaged_source: return {code, 'W', "The %s Document is Damaged or not in its Format"};
    case PeerError::name_refused: return {code, 'W', "That Name is not Allowed on the Macintosh"};
    case PeerError::too_large: return {code, 'W', "The %s Document is too Large to Translate"};
    case PeerError::record_overflow: return {code, 'W', "Too many Folders for this Record Version"};
    }
    // Reached only by a number cast to PeerError that matches no case; the reply still carries
    // that number.
    return {code, 'S', "Internal Error"};
}

}  // namespace cfyremote
