#pragma once

#include "remote/block.h"
#include "remote/line.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace cfyremote {

// The line counters of one link, counted at the same moments as the PC counts its own.
struct BlockStats {
    unsigned sent = 0;
    unsigned sent_naks = 0;
    unsigned sent_retries = 0;
    unsigned received = 0;
    unsigned recv_naks = 0;
    unsigned recv_retries = 0;
    unsigned len_errors = 0;
    unsigned seq_errors = 0;
    unsigned bcc_errors = 0;
    unsigned repeats = 0;
    unsigned flushes = 0;
};

// Stop-and-wait blocks with ACK and NAK over a Line. Failures that end the connection
// throw LinkDown; a block is either delivered whole or not at all.
class BlockLink {
public:
    struct Options {
        bool enq_restarts = false;                // the answering side: a genuine ENQ restarts the link
        std::int64_t start_wait_limit_ticks = 0;  // 0: wait for a block start without limit
        int tries = 10;
        // The protocol exactly as written, for proving the PC against a Macintosh built so:
        // every ENQ met in a block-start wait restarts the link (on either side, quiet or
        // not), an ENQ in place of an ACK is just a bad answer, a repeat met while waiting
        // for an ACK is acknowledged only when its length byte holds its whole count, and
        // the block-start wait has no limit. enq_restarts and start_wait_limit_ticks are
        // then not used.
        bool literal = false;
        // Called before each new block is acknowledged (tests hold the answer back there).
        std::function<void()> before_ack{};
    };

    BlockLink(Line& line, Options options) : m_line(line), m_options(options) {}

    // Sequence state of a fresh link.
    void start();
    // Returns once the block is acknowledged; throws LinkDown(send_failed) after all tries.
    void send(std::uint8_t type, std::span<const std::uint8_t> data);
    void send(std::uint8_t type, std::string_view text);
    // The same, its frame's second half trickled a byte at a time for about `ms` (tests:
    // the other side waits inside the block), each gap well within its byte waits.
    void send_trickled(std::uint8_t type, std::span<const std::uint8_t> data, std::int64_t ms);
    // The next new block of at most limit data bytes. All tries failed: throws
    // LinkDown(receive_failed) when raise is set, else returns nothing.
    [[nodiscard]] std::optional<Message> receive(std::size_t limit, bool raise);

    // A lone ENQ, followed by silence, is a link start; one inside damaged data is not.
    [[nodiscard]] bool enq_is_genuine();

    [[nodiscard]] const BlockStats& stats() const { return m_stats; }

private:
    enum class Attempt { delivered, failed };

    // The tries of one block, the first frame written by `first_write`.
    void send_frame(const std::vector<std::uint8_t>& frame,
                    const std::function<void(const std::vector<std::uint8_t>&)>& first_write);

    [[nodiscard]] bool enq_restarts_link();
    void wait_for_block_start();
    [[nodiscard]] Attempt receive_attempt(std::size_t limit, Message& out);
    [[nodiscard]] Attempt judge_block(int seq, int length, unsigned sum, int check, Message& out);
    [[nodiscard]] bool discard_incoming_block();

    Line& m_line;
    Options m_options;
    std::uint8_t m_send_seq = k_first_send_sequence;
    std::uint8_t m_recv_seq = k_first_recv_sequence;
    BlockStats m_stats;
};

}  // namespace cfyremote
