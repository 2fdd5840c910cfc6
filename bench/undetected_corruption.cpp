// How often a block damaged on the line still passes the receiver's checks, and how often
// a whole file then arrives corrupted although every block was accepted. Blocks of seeded
// random data (or text) go, one copy after another, through a channel that flips bits
// with a given probability; the receiver's own block reader frames each copy (hunting for
// the STX as the program does) and judges it, and a copy is sent again on every NAK and
// every silence, up to ten tries, as the protocol does. Three receivers are compared:
//   sum       what the framing alone promises: the 8-bit sum, the length byte, the sequence
//   framing   and the framing rules (no raw STX, ACK or NAK among the data, escapes valid)
//   program   and, on a line that has shown faults or not yet proved clean, the vote of all
//             the copies read in full (a second that agrees, damaged ones that back it, or
//             in the sender's last tries the valid copy they support best)
// The figures are counts over the run; nothing here is timed.
// Usage: bench_undetected_corruption [BLOCKS] [SEED] [BER]  (default 20000 blocks a row, seed 1,
// the rates 1e-4 and 1e-3; a BER given runs that rate alone)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "link/block_confirm.h"
#include "link/block_reader.h"
#include "link/block_vote.h"
#include "link/msg.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace link = cfy::link;

enum class Receiver { sum, framing, program };
const char* receiver_name(Receiver r) {
    switch (r) {
    case Receiver::sum: return "sum";
    case Receiver::framing: return "framing";
    case Receiver::program: return "program";
    }
    return "";
}

// Flips bits of a byte stream with probability `ber` each, drawing the gaps between
// flips so that low rates cost nothing per bit.
class NoisyChannel {
public:
    NoisyChannel(double ber, std::uint64_t seed) : m_gen(seed), m_gap(ber) { m_next = m_gap(m_gen); }
    // Returns the number of bits flipped.
    int pass(Bytes& wire) {
        const std::uint64_t bits = wire.size() * 8;
        int flips = 0;
        while (m_next < bits) {
            wire[m_next / 8] ^= static_cast<std::uint8_t>(1u << (m_next % 8));
            ++flips;
            m_next += 1 + m_gap(m_gen);
        }
        m_next -= bits;
        return flips;
    }

private:
    std::mt19937_64 m_gen;
    std::geometric_distribution<std::uint64_t> m_gap;
    std::uint64_t m_next = 0;
};

struct Judged {
    bool framed = false;  // a block was read whole from this copy
    bool passed = false;  // and it passed this receiver's checks
    bool in_sequence = false;
    int sequence = 0;
    int length = 0;
    int type = 0;
    int check = 0;
    Bytes data;
};

// Frames one copy as the program's receiver does: bytes before an STX are skipped, the
// block is read with the program's reader, and a copy that ends before the block does
// is silence for the sender.
Judged judge_copy(const Bytes& wire, int expected_seq, int limit, Receiver receiver) {
    Judged j;
    std::size_t at = 0;
    while (at < wire.size() && wire[at] != link::k_stx) ++at;
    if (at == wire.size()) return j;
    Bytes buffer(static_cast<std::size_t>(limit) + 1);
    link::BlockReader block(buffer, limit);
    link::BlockReader::Step step = link::BlockReader::Step::more;
    for (++at; at < wire.size() && step == link::BlockReader::Step::more; ++at) step = block.take(wire[at]);
    if (step != link::BlockReader::Step::complete) return j;
    j.framed = true;
    j.in_sequence = block.sequence() == expected_seq;
    const bool sum_ok = block.length_ok() && block.check_ok() && j.in_sequence;
    j.passed = receiver == Receiver::sum ? sum_ok : sum_ok && block.well_formed();
    j.sequence = block.sequence();
    j.length = block.length_byte();
    j.type = block.type();
    j.check = block.check();
    j.data.assign(block.data().begin(), block.data().end());
    return j;
}

struct Tally {
    long blocks = 0;          // distinct blocks sent
    long copies = 0;          // copies put on the line
    long damaged = 0;         // copies with at least one bit flipped
    long damaged_passed = 0;  // damaged copies whose block passed the checks
    long delivered = 0;       // blocks handed to the caller
    long corrupted = 0;       // delivered blocks whose type or data differ from what was sent
    long failed = 0;          // blocks not delivered after ten tries
    long last_tries = 0;      // delivered in the sender's last tries, the copies short of settling it
    long last_corrupted = 0;  // of those, corrupted
};

Bytes block_data(std::mt19937_64& gen, std::size_t size, bool text) {
    static const char k_text[] = "the ferry crosses at dawn with letters and invoices\r";
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] =
            text ? static_cast<std::uint8_t>(k_text[gen() % (sizeof k_text - 1)]) : static_cast<std::uint8_t>(gen());
    return data;
}

Tally run(Receiver receiver, double ber, std::size_t size, bool text, long blocks, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    NoisyChannel channel(ber, seed * 7919 + 1);
    link::LineHealth health;
    Tally t;
    int seq = link::k_first_send_seq;
    for (long b = 0; b < blocks; ++b) {
        const Bytes data = block_data(gen, size, text);
        const link::Block sent{static_cast<std::uint8_t>(seq), 'D', data};
        const Bytes wire = sent.encode();
        link::BlockVote copies;
        const long faults_before = health.faults();
        bool delivered = false;
        ++t.blocks;
        for (int attempt = 0; attempt < link::k_tries && !delivered; ++attempt) {
            Bytes noisy = wire;
            ++t.copies;
            const bool damaged = channel.pass(noisy) > 0;
            t.damaged += damaged;
            const Judged j = judge_copy(noisy, seq, static_cast<int>(size), receiver);
            t.damaged_passed += damaged && j.passed;
            if (!j.passed) health.fault();
            std::optional<link::BlockCopy> taken;
            bool by_last_tries = false;
            if (j.passed && (receiver != Receiver::program || health.trusts_first_copy(size))) {
                taken = link::BlockCopy{true, j.sequence, j.length, j.type, j.check, j.data};
            } else if (receiver == Receiver::program && !j.framed) {
                copies.damage_seen();  // what came was no block read in full
            } else if (receiver == Receiver::program && j.in_sequence) {
                copies.keep({j.passed, j.sequence, j.length, j.type, j.check, j.data});
                taken = copies.decide(copies.at_last_tries(link::k_tries));
                by_last_tries = taken && !copies.decide(false);
            }
            copies.asked_again();
            if (!taken) continue;
            delivered = true;
            ++t.delivered;
            const bool corrupted = taken->type != 'D' || taken->data != data;
            t.corrupted += corrupted;
            t.last_tries += by_last_tries;
            t.last_corrupted += by_last_tries && corrupted;
            if (health.faults() == faults_before) health.clean(size);
        }
        t.failed += !delivered;
        seq = link::next_sequence(seq);
    }
    return t;
}

// The chance that a file of `bytes` arrives with at least one corrupted block.
double per_file(double per_block, std::size_t block_size, std::size_t bytes) {
    const double n = std::ceil(static_cast<double>(bytes) / static_cast<double>(block_size));
    return 1.0 - std::pow(1.0 - per_block, n);
}

}  // namespace

int main(int argc, char** argv) {
    const long blocks = argc > 1 ? std::atol(argv[1]) : 20000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    std::printf("blocks per row %ld, seed %llu; per file: a 64 KiB and a 1 MiB file of that block size\n", blocks,
                static_cast<unsigned long long>(seed));
    std::printf("%-7s %-6s %5s %-8s %9s %9s %9s %14s %9s %10s %11s %11s %7s %11s\n", "ber", "data", "block", "receiver",
                "copies", "damaged", "dmg+pass", "pass|damaged", "delivered", "corrupted", "per block", "64KiB/1MiB",
                "failed", "last tries");
    std::vector<double> rates{1e-4, 1e-3};
    if (argc > 3) rates = {std::atof(argv[3])};
    for (const double ber : rates)
        for (const bool text : {false, true})
            for (const std::size_t size : {std::size_t{128}, std::size_t{512}, std::size_t{4096}})
                for (const Receiver r : {Receiver::sum, Receiver::framing, Receiver::program}) {
                    const Tally t = run(r, ber, size, text, blocks, seed);
                    const double rate =
                        t.delivered > 0 ? static_cast<double>(t.corrupted) / static_cast<double>(t.delivered) : 0;
                    char files[48];
                    std::snprintf(files, sizeof files, "%.2g/%.2g", per_file(rate, size, 64 * 1024),
                                  per_file(rate, size, 1024 * 1024));
                    std::printf(
                        "%-7.0e %-6s %5zu %-8s %9ld %9ld %9ld %14.2e %9ld %10ld %11.2e %11s %7ld %6ld/%-4ld\n", ber,
                        text ? "text" : "random", size, receiver_name(r), t.copies, t.damaged, t.damaged_passed,
                        t.damaged > 0 ? static_cast<double>(t.damaged_passed) / static_cast<double>(t.damaged) : 0,
                        t.delivered, t.corrupted, rate, files, t.failed, t.last_tries, t.last_corrupted);
                    std::fflush(stdout);
                }
    return 0;
}
