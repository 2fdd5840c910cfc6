#pragma once

#include <optional>
#include <string_view>

namespace cfyremote {

// Where a test holds the answering side still once, so that the PC is known to wait in a
// given place when the user acts or the line is made to fail: before the first "%"
// ("progress"), before the "Y" to ">" or "R" ("go-ahead"), before the first "D" of a file
// ("data"), in the middle of that "D", sent a byte at a time within the byte waits
// ("in-data"), before the second "D" the program sends, in the same file or a later one
// ("second-data"), before the acknowledgement of the first block taken during a transfer
// ("ack"), before the "Y" to the first "D" taken ("reply"), and before the reply to "5",
// an open folder ("folder"). The bytes on the line are the same, only later.
enum class PausePoint { progress, go_ahead, data, second_data, in_data, ack, reply, folder };

[[nodiscard]] std::optional<PausePoint> pause_point_named(std::string_view name);
[[nodiscard]] std::string_view pause_point_name(PausePoint point);

}  // namespace cfyremote
