// The exchanges that both file systems hold with the other side: a file's data as data
// blocks up to an end block, each answered by the receiver, and the reply that must be a
// given one. An error block is the other side's failure, any other block a bad response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/block_link.h"

namespace cfy::fs {

// What a side does when a reply is not the one it waits for; each unwinds, naming its
// own trace site.
class ReplyFailures {
public:
    virtual ~ReplyFailures() = default;
    // An error block: its data hold the code, the severity and the text.
    [[noreturn]] virtual void failed(std::span<const std::uint8_t> error) = 0;
    [[noreturn]] virtual void bad_response() = 0;
};

// The receiver of one file's data blocks.
class DataReceiver {
public:
    virtual ~DataReceiver() = default;
    // Where the next block goes: room for its most data bytes and a 0 byte.
    [[nodiscard]] virtual std::span<std::uint8_t> room() = 0;
    // Every block as it arrives, before it is looked at (progress, the user's stop).
    virtual void arrived(const link::Received& /*block*/) {}
    // Whether the file is refused at this block, data or end, after arrived(): the receiver
    // has told the other side, and the exchange ends here.
    [[nodiscard]] virtual bool refused(const link::Received& /*block*/) { return false; }
    // A data block: its bytes are taken and answered.
    virtual void data(std::span<const std::uint8_t> bytes) = 0;
    // The end block: the file is whole.
    virtual void end() = 0;
};

// Receives data blocks until the end block: true then, false when the receiver refused
// the file; a failed receive unwinds with 120.
bool receive_data(link::BlockLink& link, DataReceiver& receiver, ReplyFailures& failures);

// Receives one reply into `buffer`, which must be `wanted`.
// The part of `space` that a block of at most `most` data bytes takes, with its 0 byte;
// none when `most` is below 0.
[[nodiscard]] std::span<std::uint8_t> room_for(std::span<std::uint8_t> space, int most);

link::Received expect(link::BlockLink& link, std::span<std::uint8_t> buffer, link::Message wanted,
                      ReplyFailures& failures);

}  // namespace cfy::fs
