/*
 * Reads a transfer request in two parts, four 16-bit numbers and then an entry record, and gives
 * nothing if either part fails.
 */
#include "remote/transfer_request.h"

#include "remote/entry_record.h"

namespace cfyremote {

namespace {

constexpr std::size_t k_header_bytes = 8;

// High byte first and signed: 00 02 gives 2, FF FF gives -1.
[[nodiscard]] int get16(std::span<const std::uint8_t> data, std::size_t at) {
    return static_cast<std::int16_t>(data[at] << 8 | data[at + 1]);
}

}  // namespace

std::optional<TransferRequest> parse_transfer_request(std::span<const std::uint8_t> data, int version) {
    // Must come first, since subspan needs its offset to lie within the data.
    if (data.size() < k_header_bytes) return std::nullopt;
    auto record = decode_entry_record(data.subspan(k_header_bytes), version);
    if (!record) return std::nullopt;
    TransferRequest request;
    request.remote_kind = get16(data, 0);
    request.src_format = get16(data, 2);
    request.dst_format = get16(data, 4);
    request.pc_kind = get16(data, 6);
    request.entry = std::move(record->entry);
    return request;
}

}  // namespace cfyremote
