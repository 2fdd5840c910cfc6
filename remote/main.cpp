// cfyremote: the remote Macintosh end of a connection, answering a PC or calling one.

#include "remote/answer_server.h"
#include "remote/call_client.h"
#include "remote/clock.h"
#include "remote/command_line.h"
#include "remote/line.h"
#include "remote/names.h"
#include "remote/serial_port.h"
#include "remote/volume_set.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Stops at the first volume whose path is missing or is no folder. The error_code form of
// is_directory() does not throw, so a path that cannot be examined fails the check too. An empty
// list passes.
[[nodiscard]] bool volumes_exist(const std::vector<cfyremote::VolumeFolder>& volumes) {
    for (const auto& volume : volumes) {
        std::error_code ec;
        if (!std::filesystem::is_directory(volume.dir, ec)) {
            std::cerr << "cfyremote: volume " << volume.name << ": " << volume.dir.string() << " is not a folder\n";
            return false;
        }
    }
    return true;
}

// Gives exit status 2 for a volume that is no folder, 1 for a port that did not open and 0 once
// serving has ended. The folders come first, so a wrong one is reported before the port is opened.
[[nodiscard]] int answer(const cfyremote::AnswerArguments& args) {
    if (!volumes_exist(args.volumes)) return 2;
    auto port = cfyremote::open_port(args.port, args.speed);
    if (!port.is_open()) {
        std::cerr << "cfyremote: " << port.error() << '\n';
        return 1;
    }
    cfyremote::SystemClock clock;
    // port owns the descriptor and line is only given its number, so port must stay declared
    // before line and server: locals are destroyed in reverse order.
    cfyremote::Line line(port.fd(), clock);
    cfyremote::VolumeSet volumes(args.volumes);
    cfyremote::AnswerOptions::Hostile hostile = cfyremote::AnswerOptions::Hostile::none;
    // An unset or unknown value keeps the ordinary behaviour. "any-names" sets a switch for the
    // whole process, not an option of this server.
    if (const char* mode = std::getenv("CFYREMOTE_HOSTILE")) {
        const std::string m = mode;
        if (m == "endless-catalogue") hostile = cfyremote::AnswerOptions::Hostile::endless_catalogue;
        else if (m == "self-folder") hostile = cfyremote::AnswerOptions::Hostile::self_folder;
        else if (m == "any-names") cfyremote::accept_any_names();
    }
    cfyremote::AnswerServer server(line, volumes,
                                   {.password = args.password,
                                    .record_version = args.record_version,
                                    .block_size = args.block_size,
                                    .s7 = args.s7,
                                    .literal = args.literal,
                                    .end_on_failure = args.end_on_failure,
                                    .pause_at = args.pause_at,
                                    .pause_ms = args.pause_ms,
                                    .hostile = hostile},
                                   &std::cerr);
    server.serve();
    return 0;
}

[[nodiscard]] int call(const cfyremote::CallArguments& args) {
    auto port = cfyremote::open_port(args.port, args.speed);
    if (!port.is_open()) {
        std::cerr << "cfyremote: " << port.error() << '\n';
        return 1;
    }
    cfyremote::SystemClock system_clock;
    // system_clock stays declared before the clock built on it, and both before the line, so that
    // each outlives its user.
    cfyremote::FasterClock clock(system_clock, args.time_scale);
    cfyremote::Line line(port.fd(), clock);
    return cfyremote::run_call(line, args.password, args.commands, std::cout, std::cerr, args.literal);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed line is reported by write(), not by a signal
    const auto parsed = cfyremote::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (std::holds_alternative<cfyremote::HelpRequest>(parsed)) {
        std::cout << cfyremote::usage_text();
        return 0;
    }
    if (std::holds_alternative<cfyremote::VersionRequest>(parsed)) {
        std::cout << "cfyremote " << CFY_VERSION << '\n';
        return 0;
    }
    if (const auto* error = std::get_if<cfyremote::UsageError>(&parsed)) {
        std::cerr << "cfyremote: " << error->message << '\n' << cfyremote::usage_text();
        return 2;
    }
    // A stop signal unwinds the work first: a half-received file is removed, not left.
    cfyremote::take_stop_signals();
    const auto* answer_args = std::get_if<cfyremote::AnswerArguments>(&parsed);
    // Help, version and usage errors have returned above. std::get throws for an alternative other
    // than CallArguments, so a new kind of arguments needs its own branch before this.
    const int status = answer_args ? answer(*answer_args) : call(std::get<cfyremote::CallArguments>(parsed));
    // answer() or call() has returned by now and its port and line are destroyed, so ending the
    // process here cuts none of their cleanup short.
    if (cfyremote::stop_signal() != 0) cfyremote::end_by_stop_signal();
    return status;
}
