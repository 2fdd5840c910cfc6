// The vocabulary of the wire: every type of message that the PC and the remote exchange,
// by name. A block carries its type as one byte, the letter given here; the file systems
// and the block protocol name a type only through this header.
//
// A new message goes here first, under the name its exchange uses; its sender and its
// receiver then use the name.
#pragma once

#include <cstdint>
#include <string_view>

namespace cfy::link {

enum class Message : std::uint8_t {
    // Requests of the Control side.
    log_on = '1',        // the password
    parameters = '2',    // answered by machine, version, block size and options, then end
    catalogue = '3',     // answered by catalogue blocks, then end
    next_volume = '4',   // yes or error
    open_folder = '5',   // the folder's id in decimal; yes with the free space, or error
    send_file = '6',     // a remote Control side asks the PC for a file
    receive_file = '7',  // a remote Control side gives the PC a file
    disconnect = '8',    // nothing comes back
    path = '9',          // answered by path blocks, then end
    fetch = '<',         // a file translated by the remote, to the PC
    store = '>',         // a file from the PC, stored translated by the remote
    translate = 'R',     // a file from the PC, translated by the remote and sent back
    // Replies and data, either way.
    yes = 'Y',
    no = 'N',  // to progress: the user asked to stop
    error = 'E',
    end = '*',  // of a series or of a file
    catalogue_block = 'C',
    path_block = 'P',
    machine = 'M',
    version = 'V',     // the record version
    block_size = 'B',  // the most data bytes of one data block
    options = 'O',
    data = 'D',
    progress = '%',
};

// The byte that stands for a message type on the line.
[[nodiscard]] constexpr std::uint8_t letter(Message type) { return static_cast<std::uint8_t>(type); }
// Whether a received type byte (or -1 for none) is `type`.
[[nodiscard]] constexpr bool is(int received, Message type) { return received == letter(type); }

// The options text of a remote that runs System 7 begins with this.
inline constexpr std::string_view k_system_7_option = "S7";

}  // namespace cfy::link
