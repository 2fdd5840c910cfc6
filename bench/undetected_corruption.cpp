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
//
// With `files`, whole files instead, each fetched on a line of its own that has not yet
// proved clean, by two receivers that can fetch a file again: one that confirms every long
// block until the line has proved clean (confirm), and one that takes such blocks on trust
// and fetches the file once more, confirming, when the line shows a fault before it has
// proved clean (trust). Counted: the files delivered corrupted, those fetched again, and
// the copies that crossed the line.
// Usage: bench_undetected_corruption files [FILES] [SEED]  (default 20000 files a row, seed 1)
#include <algorithm>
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
            if (health.faults() == faults_before) health.clean(size * std::max<std::size_t>(copies.kept(), 1));
        }
        t.failed += !delivered;
        seq = link::next_sequence(seq);
    }
    return t;
}

enum class Fetcher { confirm, trust };

struct FileTally {
    long files = 0;
    long corrupted = 0;  // delivered with a block that differs from what was sent
    long failed = 0;     // a block not delivered after ten tries
    long fetched_again = 0;
    long copies = 0;  // block copies put on the line, the fetch again included
};

// One fetch of `blocks` blocks of `size` bytes over `channel` on `health`: false when a
// block failed or (`trusting`) the trust was broken; `corrupted` tells whether a delivered
// block differed.
bool fetch_file(NoisyChannel& channel, link::LineHealth& health, std::mt19937_64& gen, std::size_t size, long blocks,
                bool trusting, bool& corrupted, FileTally& t) {
    int seq = link::k_first_send_seq;
    corrupted = false;
    health.end_trust();
    for (long b = 0; b < blocks; ++b) {
        const Bytes data = block_data(gen, size, false);
        const Bytes wire = link::Block{static_cast<std::uint8_t>(seq), 'D', data}.encode();
        link::BlockVote copies;
        const long faults_before = health.faults();
        std::optional<link::BlockCopy> taken;
        for (int attempt = 0; attempt < link::k_tries && !taken; ++attempt) {
            Bytes noisy = wire;
            ++t.copies;
            channel.pass(noisy);
            const Judged j = judge_copy(noisy, seq, static_cast<int>(size), Receiver::program);
            if (!j.passed) health.fault();
            const auto after = static_cast<long>((blocks - b - 1) * static_cast<long>(size));
            const bool on_trust =
                j.passed && trusting && after >= link::k_trust_window_bytes && health.may_take_on_trust(size);
            if (j.passed && (health.trusts_first_copy(size) || on_trust)) {
                taken = link::BlockCopy{true, j.sequence, j.length, j.type, j.check, j.data};
            } else if (!j.framed) {
                copies.damage_seen();
            } else if (j.in_sequence) {
                copies.keep({j.passed, j.sequence, j.length, j.type, j.check, j.data});
                taken = copies.decide(copies.at_last_tries(link::k_tries));
            }
            copies.asked_again();
            if (!taken || health.faults() != faults_before) continue;
            health.clean(size * std::max<std::size_t>(copies.kept(), 1));
            if (on_trust) health.taken_on_trust(size);
        }
        if (!taken) return false;
        corrupted = corrupted || taken->data != data;
        if (trusting && health.trust_broken()) return false;
        seq = link::next_sequence(seq);
    }
    // A file may not end while what was taken on trust is still being judged.
    return !trusting || health.trust_settled();
}

FileTally run_files(Fetcher fetcher, double ber, std::size_t size, std::size_t file_bytes, long files,
                    std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    NoisyChannel channel(ber, seed * 7919 + 1);
    const long blocks = static_cast<long>((file_bytes + size - 1) / size);
    FileTally t;
    for (long f = 0; f < files; ++f) {
        link::LineHealth health;  // a line of its own, not yet proved clean
        ++t.files;
        bool corrupted = false;
        bool whole = fetch_file(channel, health, gen, size, blocks, fetcher == Fetcher::trust, corrupted, t);
        if (!whole && fetcher == Fetcher::trust && !health.trust_settled()) {
            ++t.fetched_again;
            whole = fetch_file(channel, health, gen, size, blocks, false, corrupted, t);
        }
        if (!whole) ++t.failed;
        else if (corrupted) ++t.corrupted;
    }
    return t;
}

int files_main(int argc, char** argv) {
    const long files = argc > 2 ? std::atol(argv[2]) : 20000;
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    constexpr std::size_t k_block = 4096;
    std::printf("files per row %ld, seed %llu, %zu-byte blocks, each file on a line not yet proved clean\n", files,
                static_cast<unsigned long long>(seed), k_block);
    std::printf("%-7s %8s %-8s %9s %10s %7s %13s %15s\n", "ber", "file", "receiver", "corrupted", "per file", "failed",
                "fetched again", "copies a block");
    for (const double ber : {1e-5, 1e-4, 1e-3})
        for (const std::size_t file_bytes :
             {std::size_t{4096}, std::size_t{16384}, std::size_t{65536}, std::size_t{262144}})
            for (const Fetcher fetcher : {Fetcher::confirm, Fetcher::trust}) {
                const FileTally t = run_files(fetcher, ber, k_block, file_bytes, files, seed);
                const double blocks = static_cast<double>(t.files) * static_cast<double>(file_bytes / k_block);
                std::printf("%-7.0e %8zu %-8s %9ld %10.2e %7ld %13ld %15.3f\n", ber, file_bytes,
                            fetcher == Fetcher::trust ? "trust" : "confirm", t.corrupted,
                            static_cast<double>(t.corrupted) / static_cast<double>(t.files), t.failed, t.fetched_again,
                            static_cast<double>(t.copies) / blocks);
                std::fflush(stdout);
            }
    return 0;
}

// The chance that a file of `bytes` arrives with at least one corrupted block.
double per_file(double per_block, std::size_t block_size, std::size_t bytes) {
    const double n = std::ceil(static_cast<double>(bytes) / static_cast<double>(block_size));
    return 1.0 - std::pow(1.0 - per_block, n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "files") return files_main(argc, argv);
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
