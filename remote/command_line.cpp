#include "remote/command_line.hpp"

#include "remote/entry_record.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace cfyremote {

namespace {

constexpr std::size_t max_volumes = 99;  // the volume column of the text records
constexpr std::size_t max_block_size = 32767;
constexpr std::size_t max_password_bytes = 127;
constexpr long max_time_scale = 100;
constexpr int line_speeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

struct Cursor {
    const std::vector<std::string>& args;
    std::size_t at = 0;
    [[nodiscard]] bool done() const { return at >= args.size(); }
    [[nodiscard]] const std::string& next() { return args[at++]; }
};

[[nodiscard]] std::optional<long> number(const std::string& text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

[[nodiscard]] bool is_volume_name(const std::string& name) {
    return !name.empty() && name.size() <= 255 && std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ':';
    });
}

// Takes the value of an option; false when it is missing.
[[nodiscard]] bool take_value(Cursor& c, std::string& value) {
    if (c.done()) return false;
    value = c.next();
    return true;
}

[[nodiscard]] std::optional<UsageError> take_speed(Cursor& c, int& speed) {
    std::string text;
    if (!take_value(c, text)) return UsageError{"--speed needs a value"};
    const auto value = number(text);
    if (!value || std::find(std::begin(line_speeds), std::end(line_speeds), *value) == std::end(line_speeds))
        return UsageError{"unknown line speed: " + text};
    speed = static_cast<int>(*value);
    return std::nullopt;
}

[[nodiscard]] std::optional<UsageError> take_volume(Cursor& c, std::vector<VolumeFolder>& volumes) {
    std::string text;
    if (!take_value(c, text)) return UsageError{"--volume needs NAME=DIR"};
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals + 1 == text.size()) return UsageError{"--volume needs NAME=DIR: " + text};
    VolumeFolder volume{text.substr(0, equals), text.substr(equals + 1)};
    if (!is_volume_name(volume.name)) return UsageError{"not a volume name: " + volume.name};
    volumes.push_back(std::move(volume));
    return std::nullopt;
}

[[nodiscard]] std::optional<UsageError> take_password(Cursor& c, std::string& password) {
    if (!take_value(c, password)) return UsageError{"--password needs a value"};
    if (password.size() > max_password_bytes) return UsageError{"the password is too long"};
    return std::nullopt;
}

[[nodiscard]] std::optional<UsageError> answer_option(Cursor& c, const std::string& option, AnswerArguments& a) {
    std::string text;
    if (option == "--port") {
        if (!take_value(c, a.port)) return UsageError{"--port needs a value"};
        return std::nullopt;
    }
    if (option == "--volume") return take_volume(c, a.volumes);
    if (option == "--password") return take_password(c, a.password);
    if (option == "--speed") return take_speed(c, a.speed);
    if (option == "--s7") {
        a.s7 = true;
        return std::nullopt;
    }
    if (option == "--literal") {
        a.literal = true;
        return std::nullopt;
    }
    if (option == "--version") {
        const auto value = take_value(c, text) ? number(text) : std::nullopt;
        if (!value || !is_record_version(static_cast<int>(*value))) return UsageError{"--version takes 257, 512, 1024 or 1280"};
        a.record_version = static_cast<int>(*value);
        return std::nullopt;
    }
    if (option == "--block") {
        const auto value = take_value(c, text) ? number(text) : std::nullopt;
        if (!value || *value < 1 || static_cast<std::size_t>(*value) > max_block_size)
            return UsageError{"--block takes 1 to " + std::to_string(max_block_size)};
        a.block_size = static_cast<std::size_t>(*value);
        return std::nullopt;
    }
    return UsageError{"unknown option: " + option};
}

[[nodiscard]] ParsedCommandLine parse_answer(Cursor c) {
    AnswerArguments a;
    while (!c.done()) {
        const std::string option = c.next();
        if (auto error = answer_option(c, option, a)) return *error;
    }
    if (a.port.empty()) return UsageError{"answer needs --port"};
    if (a.volumes.empty()) return UsageError{"answer needs at least one --volume"};
    if (a.volumes.size() > max_volumes) return UsageError{"at most 99 volumes"};
    return a;
}

struct VerbInfo {
    CallVerb verb;
    std::size_t arguments;
};

const std::map<std::string, VerbInfo>& call_verbs() {
    static const std::map<std::string, VerbInfo> verbs{
        {"ls", {CallVerb::ls, 0}},       {"path", {CallVerb::path, 0}},
        {"cd", {CallVerb::cd, 1}},       {"cd-up", {CallVerb::cd_up, 0}},
        {"next-volume", {CallVerb::next_volume, 0}},
        {"get", {CallVerb::get, 2}},     {"put", {CallVerb::put, 2}},
        {"bye", {CallVerb::bye, 0}},
    };
    return verbs;
}

[[nodiscard]] std::optional<UsageError> take_command(Cursor& c, const std::string& word, std::vector<CallCommand>& out) {
    const auto it = call_verbs().find(word);
    if (it == call_verbs().end()) return UsageError{"unknown command: " + word};
    if (!out.empty() && out.back().verb == CallVerb::bye) return UsageError{"bye must be the last command"};
    CallCommand command{it->second.verb, {}};
    for (std::size_t i = 0; i < it->second.arguments; ++i) {
        if (c.done()) return UsageError{word + " needs " + std::to_string(it->second.arguments) + " argument(s)"};
        command.args.push_back(c.next());
    }
    if (command.verb == CallVerb::cd && !number(command.args[0])) return UsageError{"cd takes a folder id"};
    out.push_back(std::move(command));
    return std::nullopt;
}

[[nodiscard]] ParsedCommandLine parse_call(Cursor c) {
    CallArguments a;
    while (!c.done()) {
        const std::string word = c.next();
        std::optional<UsageError> error;
        if (word == "--port") {
            if (!take_value(c, a.port)) error = UsageError{"--port needs a value"};
        } else if (word == "--password") {
            error = take_password(c, a.password);
        } else if (word == "--speed") {
            error = take_speed(c, a.speed);
        } else if (word == "--literal") {
            a.literal = true;
        } else if (word == "--time-scale") {
            std::string text;
            const auto value = take_value(c, text) ? number(text) : std::nullopt;
            if (!value || *value < 1 || *value > max_time_scale) error = UsageError{"--time-scale takes 1 to 100"};
            else a.time_scale = static_cast<int>(*value);
        } else if (word.starts_with("--")) {
            error = UsageError{"unknown option: " + word};
        } else {
            error = take_command(c, word, a.commands);
        }
        if (error) return *error;
    }
    if (a.port.empty()) return UsageError{"call needs --port"};
    return a;
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
    if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }))
        return HelpRequest{};
    if (args.empty()) return UsageError{"no role given"};
    Cursor c{args, 1};
    if (args[0] == "answer") return parse_answer(c);
    if (args[0] == "call") return parse_call(c);
    return UsageError{"unknown role: " + args[0]};
}

std::string usage_text() {
    return "usage: cfyremote answer --port PATH --volume NAME=DIR [--volume ...] [--password TEXT]\n"
           "                        [--version 257|512|1024|1280] [--block N] [--s7] [--speed BPS]\n"
           "                        [--literal]\n"
           "       cfyremote call --port PATH [--password TEXT] [--speed BPS] [--time-scale N] [--literal]\n"
           "                      COMMAND...\n"
           "commands: ls, path, cd ID, cd-up, next-volume, get NAME LOCALFILE, put LOCALFILE NAME, bye\n"
           "PATH is a serial device or pty, or tcp:HOST:PORT\n"
           "--literal: the block protocol exactly as written, without this program's own rules\n";
}

}  // namespace cfyremote
