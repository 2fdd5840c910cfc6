// A remote that calls the PC in Answer mode, on the fake line: it starts the link with
// ENQ, sends the requests of its script one at a time and answers the program's replies
// as a calling remote does ("Y" to each record block, parameter and data block; the
// pieces of a file it stores). Also a backend wrapper that runs a check on every turn of
// the kit's event handling, where every wait of Answer mode passes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/headless.h"
#include "tests/support/link_harness.h"

namespace cfy::test {

// Runs `before` at every pump of the headless kit (every poll of the user), then lets the
// headless backend deliver its input. Destroy it before the backend it wraps.
class PumpHook final : public kit::Backend {
public:
    PumpHook(kit::HeadlessBackend& inner, std::function<void()> before);
    ~PumpHook() override;
    PumpHook(const PumpHook&) = delete;
    PumpHook& operator=(const PumpHook&) = delete;

    void pump(int timeout_ms) override;
    void beep() override { m_inner.beep(); }
    void redraw() override { m_inner.redraw(); }
    int text_width(std::string_view text) override { return m_inner.text_width(text); }
    void terminated() override { m_inner.terminated(); }
    void box_shown(int kind, const std::string& text) override { m_inner.box_shown(kind, text); }

private:
    kit::HeadlessBackend& m_inner;
    std::function<void()> m_before;
};

// A version-1280 entry record, written from the record table.
[[nodiscard]] Bytes record_1280(int kind, int volume, std::int32_t id, std::int32_t size, std::string_view name);
struct ParsedRecord {
    int kind = 0;
    int volume = 0;
    std::int32_t id = 0;
    std::int32_t size = 0;
    std::string name;
};
// The version-1280 records of a "C" or "P" block; an unreadable block gives what it could.
[[nodiscard]] std::vector<ParsedRecord> parse_records_1280(const Bytes& data);

class CallingPeer {
public:
    // What the program sent in answer to one request.
    struct Exchange {
        std::uint8_t request = 0;
        std::vector<WireFrame> replies;
        [[nodiscard]] Bytes data_received() const;  // the "D" data, joined
        [[nodiscard]] bool ended_with(std::uint8_t type) const {
            return !replies.empty() && replies.back().type == type;
        }
    };
    // Decides the answer to one reply of a request: the block to send back (none: the
    // exchange goes on waiting) and whether the exchange is over.
    struct Answer {
        std::optional<std::pair<std::uint8_t, Bytes>> block;
        bool done = false;
    };
    using Responder = std::function<Answer(const WireFrame& reply, Exchange& exchange)>;

    explicit CallingPeer(LinkEnvironment& env, std::int64_t latency_ms = 5);
    ~CallingPeer();
    CallingPeer(const CallingPeer&) = delete;
    CallingPeer& operator=(const CallingPeer&) = delete;

    // ---- the script, run in order once start() is called
    // ENQ, again each second until the program's ACK (seen by tick()), then the script goes on.
    void call(std::int64_t delay_ms = 10);
    void log_on(std::string_view password) { request('1', bytes_of(password)); }
    // A request answered as its type calls for; `responder` replaces that.
    void request(std::uint8_t type, Bytes data = {}, Responder responder = {});
    void request(std::uint8_t type, std::string_view data) { request(type, bytes_of(data)); }
    // "7" with the record, then the file in pieces of `piece` bytes and "*"; a reply other
    // than "Y" ends it. `stop_after` pieces sent: the remote goes silent instead.
    void put(const Bytes& record, const Bytes& file, std::size_t piece = 4096,
             std::optional<std::size_t> stop_after = std::nullopt);
    void then(std::function<void()> action);  // runs when reached; the script goes on
    // The script goes on once the clock has passed `ms` more, seen by tick().
    void pause(std::int64_t ms);
    void start();
    // Lets a pause end and repeats an unanswered ENQ; call it where the program waits (its
    // polls of the user).
    void tick();

    // Called once the script is done (default: the user closes the Answer Status window).
    std::function<void()> on_finished;
    // A block of the caller's still unacknowledged this long after the caller last sent
    // anything is sent again, as a caller whose wait for the ACK ran out does (0: never).
    std::int64_t repeat_after_ms = 0;

    std::vector<Exchange> exchanges;
    bool finished = false;
    BlockPeer& peer() { return m_peer; }
    [[nodiscard]] const Exchange& exchange(std::uint8_t request, int nth = 0) const;

private:
    enum class Wait { nothing, enq_ack, block_ack, replies, clock };
    struct Step {
        enum class Kind { call, request, then, pause } kind = Kind::then;
        std::int64_t delay_ms = 0;
        std::uint8_t type = 0;
        Bytes data;
        Responder responder;
        std::function<void()> action;
    };

    void heard(std::span<const std::uint8_t> bytes);
    void advance();
    void reply(const WireFrame& frame);
    [[nodiscard]] Responder standard(std::uint8_t type) const;
    [[nodiscard]] Responder putter(Bytes file, std::size_t piece, std::optional<std::size_t> stop_after) const;

    LinkEnvironment& m_env;
    std::int64_t m_latency_ms;
    BlockPeer m_peer;
    std::deque<Step> m_script;
    Wait m_wait = Wait::nothing;
    Responder m_responder;
    std::int64_t m_resume_ms = 0;
    int m_acks_seen = 0;
    int m_blocks_acked_seen = 0;
    std::int64_t m_last_sent_ms = 0;
    std::size_t m_delivered_seen = 0;
};

}  // namespace cfy::test
