// Test support: a remote Macintosh on the fake line that speaks the file-system messages
// to the remote file system as the real one does (log-on, parameters, path, catalogue,
// volumes, folders, "<", ">" and "R"), from a small volume held in memory, and that can
// do something else in place of any one reply it makes: an error of a severity, silence,
// a restart of the link, or any block a hostile remote might send.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fs/fsutil.h"
#include "tests/support/link_harness.h"

namespace cfy::test {

class WireRemote {
public:
    // error, silence and restart end the exchange; block takes one reply's place only.
    enum class Fault { error, silence, restart, block };
    struct Injection {
        int at = 0;  // the number of the reply (1 the remote's first) it replaces
        Fault fault = Fault::error;
        std::uint8_t type = 'E';  // for block: the block sent instead
        Bytes data = {};          // for error: the E's data; for block: the block's
        Bytes flood = {};         // bytes put on the line before it (any fault)
    };

    // Serves the program over env's fake line; must not outlive env.
    WireRemote(LinkEnvironment& env, int version, int block_size);

    void inject(Injection injection) { m_injections.push_back(std::move(injection)); }
    [[nodiscard]] int replies() const { return m_replies; }
    [[nodiscard]] BlockPeer& peer() { return *m_peer; }
    // The types of the program's blocks the remote took, in order.
    [[nodiscard]] std::string types_seen() const;

    std::vector<fs::FileEntry> path;
    std::vector<fs::FileEntry> catalogue;
    std::map<std::string, Bytes> documents;  // what "<" sends, by name; ">" stores here
    std::string password = "secret";

private:
    using Block = std::pair<std::uint8_t, Bytes>;
    void on_block(const WireFrame& f);
    void start(const WireFrame& request);
    void reply(std::uint8_t type, const Bytes& data = {});
    [[nodiscard]] Bytes records(const std::vector<fs::FileEntry>& entries) const;
    [[nodiscard]] std::string name_in(const WireFrame& request) const;
    void plan_document(const Bytes& document);

    LinkEnvironment& m_env;
    std::unique_ptr<BlockPeer> m_peer;
    int m_version;
    std::size_t m_block_size;
    int m_replies = 0;
    std::vector<Injection> m_injections;
    std::deque<Block> m_plan;  // replies still to come, each after the program's next block
    enum class Receiving { nothing, store, translate } m_receiving = Receiving::nothing;
    std::string m_target;  // the name a ">" stores under
    Bytes m_incoming;
};

// The data of an "E" message.
[[nodiscard]] Bytes error_data(int code, char severity, std::string_view text);

}  // namespace cfy::test
