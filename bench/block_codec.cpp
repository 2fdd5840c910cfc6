// The block layer's own speed, with no line in the way: framing a block in memory, sending
// one over the in-process fake line that acknowledges it at once, and receiving one that
// the fake line already holds. Each runs on text and on random data, 4096 bytes a block
// (the file block size), on a simulated clock so that no wait sleeps.
// Usage: bench_block_codec [Google Benchmark options], e.g. --benchmark_format=json
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "core/settings.h"
#include "diag/log.h"
#include "link/comport.h"
#include "link/msg.h"
#include "platform/clock.h"
#include "platform/comm_fake.h"
#include "platform/kit/headless.h"

namespace {

constexpr std::size_t k_block_bytes = 4096;

using Bytes = std::vector<std::uint8_t>;

// Printable lines, as a text document holds them.
Bytes text_data() {
    static constexpr char k_line[] = "The quick brown fox jumps over the lazy dog, 0123456789.\r\n";
    Bytes out;
    while (out.size() < k_block_bytes)
        out.push_back(static_cast<std::uint8_t>(k_line[out.size() % (sizeof k_line - 1)]));
    return out;
}

// Every byte value, seeded: one in about fifty needs an escape.
Bytes random_data() {
    std::mt19937 generator(20240601);
    Bytes out(k_block_bytes);
    for (auto& b : out) b = static_cast<std::uint8_t>(generator());
    return out;
}

Bytes data_for(const benchmark::State& state) { return state.range(0) == 0 ? text_data() : random_data(); }

const char* label_for(const benchmark::State& state) { return state.range(0) == 0 ? "text" : "random"; }

// The program with COM1 open on a fake line, a headless kit and a simulated clock.
class FakeLink {
public:
    FakeLink() {
        cfy::platform::set_clock(&m_clock);
        cfy::platform::set_comm_opener(cfy::platform::fake_opener(line));
        cfy::link::comport_reset();
        cfy::link::msg_reset();
        cfy::core::settings_defaults();
        m_open = cfy::link::comopen(1, 7) == 0;
        cfy::link::link_reset_sequence();
    }
    ~FakeLink() {
        line->on_sent = nullptr;
        cfy::link::comclose();
        cfy::platform::set_comm_opener({});
        cfy::platform::set_clock(nullptr);
    }
    FakeLink(const FakeLink&) = delete;
    FakeLink& operator=(const FakeLink&) = delete;
    [[nodiscard]] bool open() const { return m_open; }

    std::shared_ptr<cfy::platform::FakeLine> line = std::make_shared<cfy::platform::FakeLine>();

private:
    cfy::platform::SimClock m_clock;
    cfy::kit::HeadlessBackend m_kit;
    bool m_open = false;
};

void set_throughput(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_block_bytes));
    state.SetLabel(label_for(state));
}

void BM_BlockEncode(benchmark::State& state) {
    const cfy::link::Block block{0x30, 'D', data_for(state)};
    for (auto _ : state) {
        std::vector<std::uint8_t> wire = block.encode();
        benchmark::DoNotOptimize(wire.data());
    }
    set_throughput(state);
}

// blksend of one "D" block, acknowledged as soon as it is on the line.
void BM_BlockSend(benchmark::State& state) {
    FakeLink link;
    if (!link.open()) return state.SkipWithError("the fake line did not open");
    const Bytes data = data_for(state);
    static constexpr std::uint8_t k_ack[] = {cfy::link::k_ack};
    cfy::platform::FakeLine& line = *link.line;
    line.on_sent = [&line](std::span<const std::uint8_t>) {
        line.clear_sent();
        line.deliver(std::span(k_ack));
    };
    for (auto _ : state) cfy::link::blksend('D', data);
    set_throughput(state);
    if (cfy::diag::block_stats().sent_retries != 0) state.SkipWithError("a block was not acknowledged");
}

// blkrecv of one "D" block that is already waiting on the line (putting it there is not timed).
void BM_BlockReceive(benchmark::State& state) {
    FakeLink link;
    if (!link.open()) return state.SkipWithError("the fake line did not open");
    const Bytes data = data_for(state);
    std::vector<std::uint8_t> buffer(k_block_bytes + 1);
    // A line well into a transfer: it has carried enough clean for a long block to be taken
    // at its first copy, with no confirmation asked.
    cfy::link::msg_state().health.clean(cfy::link::k_proving_bytes);
    int seq = cfy::link::k_first_send_seq;
    for (auto _ : state) {
        state.PauseTiming();
        link.line->clear_sent();
        const cfy::link::Block block{static_cast<std::uint8_t>(seq), 'D', data};
        link.line->deliver(block.encode());
        seq = cfy::link::next_sequence(seq);
        state.ResumeTiming();
        int count = static_cast<int>(k_block_bytes);
        if (cfy::link::blkrecv(buffer, count, false) != 'D' || count != static_cast<int>(k_block_bytes)) {
            state.SkipWithError("the block was not received");
            break;
        }
    }
    set_throughput(state);
}

BENCHMARK(BM_BlockEncode)->Arg(0)->Arg(1);
BENCHMARK(BM_BlockSend)->Arg(0)->Arg(1);
BENCHMARK(BM_BlockReceive)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
