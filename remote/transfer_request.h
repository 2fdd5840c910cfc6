#pragma once

#include "remote/entry.h"

#include <cstdint>
#include <optional>
#include <span>

namespace cfyremote {

// The data of "<", ">" and "R": the 8-byte transfer header, then one entry record.
struct TransferRequest {
    int remote_kind = 2;
    int src_format = 0;
    int dst_format = 0;
    int pc_kind = 0;
    Entry entry;
};

// Nothing when the header is cut short or the record is malformed.
[[nodiscard]] std::optional<TransferRequest> parse_transfer_request(std::span<const std::uint8_t> data, int version);

}  // namespace cfyremote
