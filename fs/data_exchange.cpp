/*
 * Takes in a file as a run of blocks: each pass asks the receiver for a buffer, fills it from the
 * link and hands the bytes on by the block's kind, and a block that fits no step leaves through a
 * failure call that does not return.
 */
#include "fs/data_exchange.h"

#include <algorithm>

namespace cfy::fs {

using link::Message;

bool receive_data(link::BlockLink& link, DataReceiver& receiver, ReplyFailures& failures) {
    for (;;) {
        const std::span<std::uint8_t> room = receiver.room();
        const link::Received block = link.receive(room);
        const std::span<const std::uint8_t> bytes = room.first(static_cast<std::size_t>(block.count));
        receiver.arrived(block);
        const bool file_block = block.is(Message::data) || block.is(Message::end);
        // Asked for data and end blocks alone, so an error block still reaches the failure calls.
        if (file_block && receiver.refused(block)) return false;
        if (block.is(Message::data)) {
            receiver.data(bytes);
        } else if (block.is(Message::end)) {
            receiver.end();
            return true;
        } else if (block.is(Message::error)) {
            failures.failed(bytes);
        } else {
            failures.bad_response();
        }
    }
}

std::span<std::uint8_t> room_for(std::span<std::uint8_t> space, int most) {
    // The extra byte is for the 0: 512 gives 513 bytes, or less when the space is smaller.
    if (most < 0) return space.first(0);
    return space.first(std::min(space.size(), static_cast<std::size_t>(most) + 1));
}

link::Received expect(link::BlockLink& link, std::span<std::uint8_t> buffer, Message wanted, ReplyFailures& failures) {
    const link::Received reply = link.receive(buffer);
    if (!reply.is(wanted)) {
        if (reply.is(Message::error)) failures.failed(buffer.first(static_cast<std::size_t>(reply.count)));
        failures.bad_response();
    }
    return reply;
}

}  // namespace cfy::fs
