// The E message, the remote's report of an error: remote_error on its data, with or
// without an error recorded before it. What it returns must be a severity the catchers
// know (1 to 3) and the one recorded; the text stays within 255 bytes and ends at the
// message's first zero byte.
//
// Input: a state byte (bit 0: a warning was recorded before; bit 1: trace), then the
// message's data.
#include <algorithm>
#include <cstdint>

#include "diag/errors.h"
#include "fuzz/support/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cfy;
    fuzz::ByteReader in({data, size});
    const std::uint8_t state = in.u8();
    const fuzz::Bytes message = in.rest();

    fuzz::TraceScope trace(state & 0x02);
    diag::errors_reset();
    if (state & 0x01) (void)diag::local_error(116);
    const int severity = diag::remote_error(message.data(), message.size());

    const diag::ErrorState& e = diag::error_state();
    fuzz::expect(severity >= core::k_warning && severity <= core::k_fatal,
                 "an E message gave a severity outside 1 to 3");
    fuzz::expect(severity == e.error_Severity, "remote_error returned another severity than it recorded");
    fuzz::expect(e.error_Text.size() <= 255, "an E message's text is longer than 255 bytes");
    const auto text_end = std::find(message.begin() + std::min<std::size_t>(3, message.size()), message.end(), 0);
    const auto text_length =
        static_cast<std::size_t>(text_end - message.begin()) - std::min<std::size_t>(3, message.size());
    fuzz::expect(e.error_Text.size() == std::min<std::size_t>(text_length, 255),
                 "an E message's text was not taken up to its zero");
    if (message.size() >= 2)
        fuzz::expect(e.errorNo == message[0] * 256 + message[1], "an E message's code was not recorded");
    return 0;
}
