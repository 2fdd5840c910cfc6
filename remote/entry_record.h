#pragma once

#include "remote/entry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cfyremote {

// The four record versions the two machines may agree on.
[[nodiscard]] bool is_record_version(int version);

// Appends the record of entry in version; false (out untouched) when the entry cannot be
// written in it: a name over 255 bytes, or a kind, volume or id outside a text column.
// Sizes are clamped to what their field holds.
[[nodiscard]] bool append_entry_record(std::vector<std::uint8_t>& out, const Entry& entry, int version);

struct DecodedEntry {
    Entry entry;
    std::size_t length = 0;  // bytes of the record, to step to the next one
};

// Reads the record at the start of data; nothing when it is cut short or malformed.
[[nodiscard]] std::optional<DecodedEntry> decode_entry_record(std::span<const std::uint8_t> data, int version);

// Every record of a "C" or "P" block; nothing when one of them is malformed.
[[nodiscard]] std::optional<std::vector<Entry>> decode_entry_records(std::span<const std::uint8_t> data, int version);

}  // namespace cfyremote
