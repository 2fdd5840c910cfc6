#include "remote/command_line.h"

#include "remote/entry_record.h"
#include "tools/getopt_args.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <span>

namespace cfyremote {

namespace {

constexpr std::size_t k_max_volumes = 99;  // the volume column of the text records
constexpr std::size_t k_max_block_size = 32767;
constexpr std::size_t k_max_password_bytes = 127;
constexpr long k_max_time_scale = 100;
constexpr long k_max_pause_ms = 60000;
constexpr int k_line_speeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The options' ids for getopt_long, above every character a short option could be.
enum OptionId : int {
    option_port = 256,
    option_volume,
    option_password,
    option_speed,
    option_s7,
    option_literal,
    option_record_version,
    option_block,
    option_time_scale,
    option_pause_at,
    option_pause_ms,
    option_end_on_failure,
};

constexpr option k_answer_options[] = {
    {"port", required_argument, nullptr, option_port},
    {"volume", required_argument, nullptr, option_volume},
    {"password", required_argument, nullptr, option_password},
    {"speed", required_argument, nullptr, option_speed},
    {"s7", no_argument, nullptr, option_s7},
    {"literal", no_argument, nullptr, option_literal},
    {"version", required_argument, nullptr, option_record_version},  // the records', not the program's
    {"block", required_argument, nullptr, option_block},
    {"end-on-failure", no_argument, nullptr, option_end_on_failure},
    {"pause-at", required_argument, nullptr, option_pause_at},
    {"pause-ms", required_argument, nullptr, option_pause_ms},
    {nullptr, 0, nullptr, 0},
};

// Shares its ids with k_answer_options, so that one set of take_ functions serves both roles.
constexpr option k_call_options[] = {
    {"port", required_argument, nullptr, option_port},
    {"password", required_argument, nullptr, option_password},
    {"speed", required_argument, nullptr, option_speed},
    {"literal", no_argument, nullptr, option_literal},
    {"time-scale", required_argument, nullptr, option_time_scale},
    {nullptr, 0, nullptr, 0},
};

[[nodiscard]] std::optional<long> number(const std::string& text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12" gives 12, but "12x", "+12", " 12", an empty text and a
    // value too large for long give nothing. A leading minus sign is accepted, so callers check
    // the range themselves.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An option's value as a number; nothing when it is missing or not a number.
[[nodiscard]] std::optional<long> number(const char* value) {
    // The explicit std::string picks the overload above; passing the pointer on would call this
    // function again.
    return value ? number(std::string(value)) : std::nullopt;
}

[[nodiscard]] bool is_volume_name(const std::string& name) {
    return !name.empty() && name.size() <= 255 && std::none_of(name.begin(), name.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // refused as control characters.
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ':';
    });
}

// The option handlers take the value getopt_long found, null when it is missing.
[[nodiscard]] std::optional<UsageError> take_port(const char* value, std::string& port) {
    if (!value) return UsageError{"--port needs a value"};
    port = value;
    return std::nullopt;
}

[[nodiscard]] std::optional<UsageError> take_speed(const char* value, int& speed) {
    if (!value) return UsageError{"--speed needs a value"};
    const auto speed_value = number(value);
    // Text that is no number and a number missing from the table get the same error. Past this
    // test the value is one of the listed speeds, so it fits an int.
    if (!speed_value ||
        std::find(std::begin(k_line_speeds), std::end(k_line_speeds), *speed_value) == std::end(k_line_speeds))
        return UsageError{"unknown line speed: " + std::string(value)};
    speed = static_cast<int>(*speed_value);
    return std::nullopt;
}

[[nodiscard]] std::optional<UsageError> take_volume(const char* value, std::vector<VolumeFolder>& volumes) {
    if (!value) return UsageError{"--volume needs NAME=DIR"};
    const std::string text = value;
    // Splits at the first equals sign: "A=b=c" is the volume A with the folder "b=c", so a volume
    // name cannot hold that sign itself. "A=" is refused here, and "=b" below for its empty name.
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals + 1 == text.size()) return UsageError{"--volume needs NAME=DIR: " + text};
    VolumeFolder volume{text.substr(0, equals), text.substr(equals + 1)};
    if (!is_volume_name(volume.name)) return UsageError{"not a volume name: " + volume.name};
    // Repeated --volume options add up in the order given, while a repeated --port, --speed or
    // --password replaces the earlier value.
    volumes.push_back(std::move(volume));
    return std::nullopt;
}

[[nodiscard]] std::optional<UsageError> take_password(const char* value, std::string& password) {
    if (!value) return UsageError{"--password needs a value"};
    password = value;
    // Counts bytes, not characters. An empty password passes, and is also what remains when the
    // option is not given.
    if (password.size() > k_max_password_bytes) return UsageError{"the password is too long"};
    return std::nullopt;
}

[[nodiscard]] std::optional<UsageError> answer_option(int id, const char* value, AnswerArguments& a) {
    switch (id) {
    case option_port: return take_port(value, a.port);
    case option_volume: return take_volume(value, a.volumes);
    case option_password: return take_password(value, a.password);
    case option_speed: return take_speed(value, a.speed);
    case option_s7: a.s7 = true; return std::nullopt;
    case option_literal: a.literal = true; return std::nullopt;
    case option_end_on_failure: a.end_on_failure = true; return std::nullopt;
    case option_record_version: {
        const auto version = number(value);
        if (!version || !is_record_version(static_cast<int>(*version)))
            return UsageError{"--version takes 257, 512, 1024 or 1280"};
        a.record_version = static_cast<int>(*version);
        return std::nullopt;
    }
    case option_block: {
        const auto size = number(value);
        if (!size || *size < 1 || static_cast<std::size_t>(*size) > k_max_block_size)
            return UsageError{"--block takes 1 to " + std::to_string(k_max_block_size)};
        a.block_size = static_cast<std::size_t>(*size);
        return std::nullopt;
    }
    case option_pause_at:
        a.pause_at = pause_point_named(value ? value : "");
        if (!a.pause_at)
            return UsageError{"--pause-at takes progress, go-ahead, data, second-data, in-data, ack, reply or folder"};
        return std::nullopt;
    case option_pause_ms: {
        const auto ms = number(value);
        if (!ms || *ms < 1 || *ms > k_max_pause_ms) return UsageError{"--pause-ms takes 1 to 60000"};
        a.pause_ms = *ms;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

[[nodiscard]] std::optional<UsageError> call_option(int id, const char* value, CallArguments& a) {
    switch (id) {
    case option_port: return take_port(value, a.port);
    case option_password: return take_password(value, a.password);
    case option_speed: return take_speed(value, a.speed);
    case option_literal: a.literal = true; return std::nullopt;
    case option_time_scale: {
        const auto scale = number(value);
        if (!scale || *scale < 1 || *scale > k_max_time_scale) return UsageError{"--time-scale takes 1 to 100"};
        a.time_scale = static_cast<int>(*scale);
        return std::nullopt;
    }
    }
    return std::nullopt;
}

[[nodiscard]] ParsedCommandLine parse_answer(getopt_args::ArgVector& argv) {
    AnswerArguments a;
    const auto error = getopt_args::read_in_order<UsageError>(
        argv, k_answer_options, [&a](int id, const char* value) { return answer_option(id, value, a); },
        [](const std::string& word) { return std::optional<UsageError>{UsageError{"unknown option: " + word}}; });
    if (error) return *error;
    // An empty value, as in "--port=", is caught here too, because take_port stores it without
    // complaint.
    if (a.port.empty()) return UsageError{"answer needs --port"};
    if (a.volumes.empty()) return UsageError{"answer needs at least one --volume"};
    if (a.volumes.size() > k_max_volumes) return UsageError{"at most 99 volumes"};
    return a;
}

struct VerbInfo {
    CallVerb verb;
    // How many words take_command takes off the command line after the verb.
    std::size_t arguments;
};

// The one list of command words: take_command finds both the verb and its argument count here. A
// new verb needs a row here, and a mention in usage_text to be seen by users.
const std::map<std::string, VerbInfo>& call_verbs() {
    static const std::map<std::string, VerbInfo> verbs{
        {"ls", {CallVerb::ls, 0}},
        {"path", {CallVerb::path, 0}},
        {"cd", {CallVerb::cd, 1}},
        {"cd-up", {CallVerb::cd_up, 0}},
        {"next-volume", {CallVerb::next_volume, 0}},
        {"get", {CallVerb::get, 2}},
        {"put", {CallVerb::put, 2}},
        {"bye", {CallVerb::bye, 0}},
    };
    return verbs;
}

// A command and its arguments; the arguments are taken as written, even one that starts
// with "-" (a local file may be named so).
[[nodiscard]] std::optional<UsageError> take_command(getopt_args::ArgVector& argv, const std::string& word,
                                                     std::vector<CallCommand>& out) {
    const auto it = call_verbs().find(word);
    if (it == call_verbs().end()) return UsageError{"unknown command: " + word};
    // Looks at the last command stored, so "ls bye ls" fails at the second ls, and "bye bye" fails
    // as well.
    if (!out.empty() && out.back().verb == CallVerb::bye) return UsageError{"bye must be the last command"};
    CallCommand command{it->second.verb, {}};
    for (std::size_t i = 0; i < it->second.arguments; ++i) {
        // Taking the words off argv here keeps the reader from seeing them as options or commands:
        // in "get ls out" the word ls is a file name. Null means that the line ended too early.
        const char* arg = argv.take_next();
        if (!arg) return UsageError{word + " needs " + std::to_string(it->second.arguments) + " argument(s)"};
        command.args.emplace_back(arg);
    }
    // Only the form is checked; the id stays text in args. The index is valid because the loop
    // above has already taken the one argument that cd needs.
    if (command.verb == CallVerb::cd && !number(command.args[0])) return UsageError{"cd takes a folder id"};
    out.push_back(std::move(command));
    return std::nullopt;
}

[[nodiscard]] ParsedCommandLine parse_call(getopt_args::ArgVector& argv) {
    CallArguments a;
    const auto error = getopt_args::read_in_order<UsageError>(
        argv, k_call_options, [&a](int id, const char* value) { return call_option(id, value, a); },
        [&](const std::string& word) { return take_command(argv, word, a.commands); });
    if (error) return *error;
    // An empty command list is accepted; only the port is required.
    if (a.port.empty()) return UsageError{"call needs --port"};
    return a;
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
    // Comes before everything else, so help wins over an error elsewhere on the line, and even
    // over "-h" meant as an option's value or a file name.
    if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }))
        return HelpRequest{};
    // Must come before the role is looked up, or "--version" would be reported as an unknown role.
    // With more words after it, it is.
    if (args.size() == 1 && args[0] == "--version") return VersionRequest{};
    if (args.empty()) return UsageError{"no role given"};
    // The role word stands where a program name would, and the rest are the words to read. The
    // empty list has been turned away above, so args[0] and subspan(1) are valid.
    getopt_args::ArgVector argv(args[0], std::span(args).subspan(1));
    if (args[0] == "answer") return parse_answer(argv);
    if (args[0] == "call") return parse_call(argv);
    return UsageError{"unknown role: " + args[0]};
}

std::string usage_text() {
    return "usage: cfyremote answer --port PATH --volume NAME=DIR [--volume ...] [--password TEXT]\n"
           "                        [--version 257|512|1024|1280] [--block N] [--s7] [--speed BPS]\n"
           "                        [--literal] [--end-on-failure] [--pause-at POINT [--pause-ms MS]]\n"
           "       cfyremote call --port PATH [--password TEXT] [--speed BPS] [--time-scale N] [--literal]\n"
           "                      COMMAND...\n"
           "       cfyremote --help | --version\n"
           "commands: ls, path, cd ID, cd-up, next-volume, get NAME LOCALFILE, put LOCALFILE NAME, bye\n"
           "PATH is a serial device or pty, or tcp:HOST:PORT\n"
           "--literal: the block protocol exactly as written, without this program's own rules\n"
           "--end-on-failure: a block that fails all its tries ends the program, as a fatal error\n"
           "    ends a Macintosh's answering\n"
           "--pause-at (tests): hold still once, for --pause-ms (2000): progress, go-ahead, data,\n"
           "    second-data, in-data, ack, reply or folder\n";
}

}  // namespace cfyremote
