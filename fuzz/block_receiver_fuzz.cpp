// The block layer against whatever the remote sends: blkrecv and msgrecv with assorted
// buffer sizes and limits, the ACK and NAK waits of blksend, and both link starts, in
// Control and Answer mode, each operation under the one catcher.
//
// Input: a flags byte, an operations byte, a sizes byte, then the line (chunks, see
// LinkFixture::schedule_chunks).
//   flags: bit 0 trace; 1 Answer mode; 2 blkrecv raises; 3 quitting on-line;
//          4 Modem Connection dialog open (waits poll the user); 5 on-line;
//          6 the user presses Stop as soon as the last byte is due, not 15 s later
//   operations: four 2-bit codes, low bits first: 0 blkrecv, 1 msgrecv, 2 blksend,
//          3 the link start of the mode
//   sizes: low 4 bits the buffer size and the size of blksend's data, high 4 bits
//          blkrecv's count
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "core/settings.h"
#include "fuzz/support/fuzz_env.h"
#include "link/msg.h"
#include "link/progress.h"

namespace cfy::fuzz {
namespace {

constexpr std::array<std::size_t, 16> k_buffer_sizes{1,   2,   3,   8,   17,   128,  129,  255,
                                                     256, 257, 510, 511, 4096, 4097, 4098, 8192};
constexpr std::array<std::size_t, 16> k_send_sizes{0, 1, 2, 3, 5, 16, 31, 127, 128, 200, 254, 255, 256, 257, 300, 511};
constexpr std::array<int, 16> k_counts{-1,  0,   1,    2,    7,    127,   128,     254,
                                       255, 256, 4095, 4096, 4097, 10000, INT_MAX, INT_MIN};

bool only_acks_and_naks(const Bytes& sent) {
    for (std::uint8_t b : sent)
        if (b != link::k_ack && b != link::k_nak) return false;
    return true;
}

bool sequence_in_range(int seq) { return seq >= '0' && seq <= '7'; }

// What blksend may put on the line: its block, again and again, ACKs for repeats of the
// remote's last block met while it waited, and a NAK for the remote's next block met so.
bool only_copies_of(const Bytes& sent, const Bytes& block) {
    for (std::size_t at = 0; at < sent.size();) {
        if (sent[at] == link::k_ack || sent[at] == link::k_nak) {
            ++at;
            continue;
        }
        if (sent.size() - at < block.size() ||
            !std::equal(block.begin(), block.end(), sent.begin() + static_cast<std::ptrdiff_t>(at)))
            return false;
        at += block.size();
    }
    return true;
}

void receive(LinkFixture& fx, std::size_t buffer_size, int count_in, bool raise, bool whole_buffer) {
    Bytes buffer(buffer_size, 0xEE);
    int count = whole_buffer ? static_cast<int>(buffer_size) - 1 : count_in;
    const int limit = std::min<long long>(count, static_cast<long long>(buffer_size) - 1);
    int type = -1;
    (void)run_caught([&] { type = whole_buffer ? link::msgrecv(buffer, raise) : link::blkrecv(buffer, count, raise); });
    expect(only_acks_and_naks(fx.take_sent()), "a receiver sent something besides ACK and NAK");
    if (type < 0) return;
    expect(type <= 0xFF, "a block type above 255");
    if (!whole_buffer) {
        expect(count >= 0 && count <= limit, "a block longer than the limit was delivered");
        expect(buffer[static_cast<std::size_t>(count)] == 0, "a delivered block's data are not followed by a 0 byte");
    }
}

void send(LinkFixture& fx, std::size_t data_size) {
    Bytes data(data_size);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 0x1D + 2);
    const auto seq = static_cast<std::uint8_t>(link::msg_state().send_seq);
    (void)run_caught([&] { link::blksend('D', data); });
    expect(only_copies_of(fx.take_sent(), wire_block(seq, 'D', data)),
           "blksend sent something besides its block, ACKs and NAKs");
}

void link_start(LinkFixture& fx) {
    if (core::settings().mode == core::k_mode_answer) {
        int result = -1;
        (void)run_caught([&] { result = link::link_start_answer(); });
        const Bytes sent = fx.take_sent();
        if (result == 0) {
            expect(sent == Bytes{link::k_ack}, "an answered link start sent more than one ACK");
            expect(link::link_status().link_State == link::k_online, "an answered link start left the link off-line");
        } else {
            expect(sent.empty(), "a link start that never saw ENQ sent something");
        }
        return;
    }
    (void)run_caught([] { (void)link::link_start_control(); });
    // ENQs, and the ACK of a whole block the remote still repeats from an exchange broken off.
    for (std::uint8_t b : fx.take_sent())
        expect(b == link::k_enq || b == link::k_ack, "the Control link start sent something besides ENQ and ACK");
}

}  // namespace
}  // namespace cfy::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cfy;
    fuzz::ByteReader in({data, size});
    const std::uint8_t flags = in.u8();
    const std::uint8_t operations = in.u8();
    const std::uint8_t sizes = in.u8();

    fuzz::LinkFixture fx;
    fuzz::TraceScope trace(flags & 0x01);
    if (flags & 0x02) core::settings().mode = core::k_mode_answer;
    link::LinkStatus& status = link::link_status();
    if (flags & 0x20) status.link_State = link::k_online;
    if (flags & 0x08) status.link_State = link::k_quitting;
    if (flags & 0x10) link::conndlg_open();
    if (flags & 0x40) fx.stop_after_quiet_ms = 0;
    (void)fx.schedule_chunks(in);

    const std::size_t buffer_size = fuzz::k_buffer_sizes[sizes & 0x0F];
    const int count = fuzz::k_counts[sizes >> 4];
    for (int i = 0; i < 4; ++i) {
        switch ((operations >> (2 * i)) & 0x03) {
        case 0: fuzz::receive(fx, buffer_size, count, flags & 0x04, false); break;
        case 1: fuzz::receive(fx, buffer_size, count, flags & 0x04, true); break;
        case 2: fuzz::send(fx, fuzz::k_send_sizes[sizes & 0x0F]); break;
        default: fuzz::link_start(fx); break;
        }
        const link::MsgState& m = link::msg_state();
        fuzz::expect(fuzz::sequence_in_range(m.send_seq) && fuzz::sequence_in_range(m.recv_seq),
                     "a sequence left 0 to 7");
    }
    return 0;
}
