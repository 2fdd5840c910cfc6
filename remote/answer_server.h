#pragma once

#include "remote/block_link.h"
#include "remote/error_reply.h"
#include "remote/formats.h"
#include "remote/host_files.h"
#include "remote/line.h"
#include "remote/pause_point.h"
#include "remote/transfer_request.h"
#include "remote/translator.h"
#include "remote/volume_set.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cfyremote {

struct AnswerOptions {
    std::string password{};                // the log-on "1" must carry exactly these bytes
    int record_version = 1280;             // announced with "V" and used for every record
    std::size_t block_size = 4096;         // announced with "B": the most bytes of one "D" block
    bool s7 = false;                       // announce "O" S7: the PC offers the longer format list
    bool literal = false;                  // the protocol as written, none of this program's own rules
    bool end_on_failure = false;           // all tries failed: answering ends, as a fatal error does
    std::optional<PausePoint> pause_at{};  // tests: hold still there once
    std::int64_t pause_ms = 2000;
    // Tests only (CFYREMOTE_HOSTILE): a Macintosh that no Macintosh is, to show that the
    // PC holds against one.
    enum class Hostile {
        none,
        endless_catalogue,  // a folder listing that never ends
        self_folder,        // every folder holds itself, under the name Itself
    } hostile = Hostile::none;
};

// The Macintosh answering a PC that drives it: link start, log-on, parameters, folders,
// and the three conversions. Serves one connection after another on the same line.
// The line, the volumes and the log stream stay the caller's and must outlive it.
class AnswerServer {
public:
    AnswerServer(Line& line, VolumeSet& volumes, AnswerOptions options, std::ostream* log = nullptr);

    // Returns only when the line is closed.
    void serve();

private:
    void send_endless_catalogue();
    using PieceSource = std::function<std::optional<std::vector<std::uint8_t>>(std::size_t)>;
    using PieceSink = std::function<std::optional<PeerError>(std::span<const std::uint8_t>)>;

    void wait_for_call();
    void begin_connection();
    void serve_connection();
    [[nodiscard]] bool serve_request(const Message& request);

    void on_logon(const Message& request);
    void on_parameters();
    void on_catalogue();
    void on_next_volume();
    void on_open_folder(const Message& request);
    void on_path();
    void serve_transfer(const Message& request);
    void on_fetch(const Message& request);
    void on_store(const Message& request);
    void on_translate(const Message& request);

    [[nodiscard]] std::optional<TransferRequest> transfer_request(const Message& request);
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> translated(const TransferRequest& request,
                                                                      const ConversionPlan& plan,
                                                                      std::span<const std::uint8_t> document,
                                                                      TranslateSides sides);
    [[nodiscard]] bool store_document(IncomingFile& received, const TransferRequest& request,
                                      const ConversionPlan& plan, const std::filesystem::path& dir,
                                      const std::string& name);
    [[nodiscard]] bool store_whole_file(IncomingFile& received, const std::filesystem::path& dir,
                                        const std::string& name);
    void send_records(std::uint8_t type, const std::vector<Entry>& entries);
    [[nodiscard]] bool report_progress(int percent);
    [[nodiscard]] bool send_document(const PieceSource& next_piece);
    [[nodiscard]] bool receive_document(const PieceSink& sink);
    [[nodiscard]] bool accepted(const Message& reply);

    void reply(std::uint8_t type, std::string_view text = {});
    void reply_error(PeerError error);
    void reply_error(const ErrorReply& error);
    [[nodiscard]] Message await_reply();
    [[nodiscard]] std::size_t receive_limit() const;
    // Holds still for the pause once, when `point` is where it was asked for.
    void pause_at(PausePoint point);
    [[nodiscard]] bool pauses_at(PausePoint point) const;
    void log(std::string_view text);
    void log_line_counts();

    Line& m_line;
    VolumeSet& m_volumes;
    AnswerOptions m_options;
    std::ostream* m_log = nullptr;
    BlockLink m_link;
    bool m_logged_on = false;
    bool m_in_transfer = false;  // a "<", ">" or "R" is being served
    bool m_paused = false;
    long m_data_blocks_sent = 0;  // "D" blocks sent since the program started
};

}  // namespace cfyremote
