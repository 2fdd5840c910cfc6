// What the remote file system shows of a transfer, and asks of it: the Conversion Status
// screen and the formats of the transfer subsystem, which live above this layer and
// install themselves here. A member left empty means no screen: nothing is shown, no
// report stops the transfer, and no file counts as a plain copy (none is read back).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace cfy::fs {

struct TransferScreen {
    std::function<void(int line, int n)> status_text;  // status line `line` shows text 1400 + n
    // A file of `total` bytes (0: not known) starts moving; it is in.
    std::function<void(std::int64_t total)> start_progress;
    std::function<void()> end_progress;
    // Progress reports, with the blocks and characters moved so far of this file, and
    // the remote's text while it translates: false when the user asked to stop.
    std::function<bool(std::int32_t blocks, std::int32_t characters)> received;
    std::function<bool(std::int32_t blocks, std::int32_t characters)> sent;
    std::function<bool(std::string_view remote_text)> translating;
    // Whether a transfer from format `source` to `target` moves the file unchanged.
    std::function<bool(std::int16_t source, std::int16_t target)> plain_copy;
};

[[nodiscard]] TransferScreen& transfer_screen();

}  // namespace cfy::fs
