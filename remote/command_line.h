#pragma once

#include "remote/call_client.h"
#include "remote/pause_point.h"
#include "remote/volume_set.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cfyremote {

struct AnswerArguments {
    std::string port;
    std::vector<VolumeFolder> volumes;
    std::string password;
    int record_version = 1280;
    std::size_t block_size = 4096;
    bool s7 = false;
    int speed = 9600;
    bool literal = false;                // the block protocol as written, none of this program's own rules
    bool end_on_failure = false;         // all tries of a block failed: the program ends
    std::optional<PausePoint> pause_at;  // tests: hold still once there
    std::int64_t pause_ms = 2000;
};

struct CallArguments {
    std::string port;
    std::string password;
    std::vector<CallCommand> commands;
    int speed = 9600;
    int time_scale = 1;  // the protocol's time-outs pass this many times faster (tests)
    bool literal = false;
};

struct UsageError {
    std::string message;
};

// --help (or -h) anywhere among the arguments: the usage is printed and nothing else done.
struct HelpRequest {};

// --version alone: the program's version is printed. After "answer" --version names the
// entry records' version instead.
struct VersionRequest {};

using ParsedCommandLine = std::variant<AnswerArguments, CallArguments, UsageError, HelpRequest, VersionRequest>;

// The arguments after the program name, read by getopt_long (so "--port=PATH" and a long
// name shortened to an unambiguous start also do). Checks their form only; whether the port opens
// and the volume folders exist is found out when they are used.
[[nodiscard]] ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

[[nodiscard]] std::string usage_text();

}  // namespace cfyremote
