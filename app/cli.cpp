/*
 * Turns the words of a command line into one run of a command descriptor. cli_main looks up
 * argv[1] in a fixed table, parse fills a CliArgs from the rest, and then either the help is
 * printed or the descriptor's handler runs and its result becomes the exit status. Handlers come
 * back here for resolve_formats, which turns --from and --to into a pair the translator table
 * offers. Wrong usage ends in usage_error, whose return value doubles as the exit status.
 */
#include "app/cli.h"

#include <array>
#include <cstdio>
#include <string>

#include "app/cli_command.h"
#include "link/comport.h"
#include "platform/safe_text.h"
#include "xfer/ascii_case.h"
#include "xfer/format_catalogue.h"
#include "xfer/translator_table.h"

namespace cfy::app {

namespace {

using namespace cli;

// The order here is the order of the listing in cli_list_commands. A command missing from this
// table is unknown to cli_is_command and cli_main alike.
constexpr std::array<const CliCommand*, 4> k_commands{&k_ls_command, &k_get_command, &k_put_command, &k_mount_command};

// print_help puts this straight after the command's own option lines with no separator, so both
// texts must end each line with their own newline.
constexpr std::string_view k_common_options =
    "  --port COMn|PATH     the serial port: COM1 to COM4, or a device, pty or tcp:HOST:PORT\n"
    "                       (default: the port of CFYWIN.DEF)\n"
    "  --speed BPS          the line speed: 300, 1200, 2400, 4800, 9600, 19200, 38400,\n"
    "                       57600 or 115200 (default: the speed of CFYWIN.DEF)\n"
    "  --password-file FILE the log-on password, the first line of FILE\n"
    "                       (default: the password of CFYWIN.DEF)\n"
    "  --quiet              print errors only\n"
    "  --help               this text\n";

const CliCommand* find_command(std::string_view name) {
    for (const CliCommand* c : k_commands)
        if (c->name == name) return c;
    return nullptr;
}

void print_help(const CliCommand& command) {
    // The string_views are copied into strings because %s needs a terminating null; the
    // temporaries live until printf returns.
    std::printf("usage: cfywin %s %s\n%s\n\noptions:\n%s%s", std::string(command.name).c_str(),
                std::string(command.usage).c_str(), std::string(command.summary).c_str(),
                std::string(command.options).c_str(), std::string(k_common_options).c_str());
}

// An option that takes a value: "--name VALUE" or "--name=VALUE".
bool take_value(std::string_view arg, std::string_view name, int& i, int argc, char** argv, std::string& value,
                bool& missing) {
    // True means the option was recognised, even when its value is missing; the caller must look
    // at `missing` as well.
    if (arg == name) {
        if (i + 1 >= argc) {
            missing = true;
            return true;
        }
        // Advancing the caller's index keeps the value from being read again as an operand. The
        // next word is taken whatever it looks like: "--port --quiet" makes "--quiet" the port.
        value = argv[++i];
        missing = value.empty();
        return true;
    }
    // The strict size test makes arg[name.size()] a valid index, and the '=' keeps a longer word
    // such as "--portable" from passing as "--port".
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        value = std::string(arg.substr(name.size() + 1));
        missing = value.empty();
        return true;
    }
    return false;
}

// Parses the arguments after the command's name; an error message, or empty.
// What an option's value may be, for the message when it has none.
std::string value_hint(std::string_view arg) {
    // Matching by prefix covers both "--port" and "--port=".
    if (arg.starts_with("--port")) return ": COM1 to COM4, a device path, a pty or tcp:HOST:PORT";
    if (arg.starts_with("--speed")) return ": " + std::string(link::k_run_speeds_text);
    return {};
}

std::string parse(const CliCommand& command, int argc, char** argv, CliArgs& args) {
    bool options_end = false;
    // Words 0 and 1 are the program and the command.
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" and an empty word count as operands, as does everything after "--".
        if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
            args.operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        const bool formats = command.accepts & k_option_formats;
        bool missing = false;
        // The order of tests matters little, but the chain must stop at the first match, since
        // take_value may move i. An option the command's accepts bits leave out falls through to
        // "unknown option". A repeated option keeps its last value.
        if (arg == "--help" || arg == "-h") args.help = true;
        else if (arg == "--quiet" || arg == "-q") args.quiet = true;
        else if ((command.accepts & k_option_recursive) && (arg == "-r" || arg == "--recursive")) args.recursive = true;
        else if ((command.accepts & k_option_force) && arg == "--force") args.force = true;
        else if ((command.accepts & k_option_overwrite) && arg == "--overwrite") args.overwrite = true;
        else if (formats && take_value(arg, "--from", i, argc, argv, args.from, missing)) {
        } else if (formats && take_value(arg, "--to", i, argc, argv, args.to, missing)) {
        } else if (take_value(arg, "--port", i, argc, argv, args.port, missing)) {
        } else if (take_value(arg, "--speed", i, argc, argv, args.speed, missing)) {
        } else if (take_value(arg, "--password-file", i, argc, argv, args.password_file, missing)) {
        } else return "unknown option " + std::string(arg);
        // Cutting at '=' makes "--speed=" read "--speed needs a value"; without '=', find gives
        // npos and the whole word stays.
        if (missing) return std::string(arg.substr(0, arg.find('='))) + " needs a value" + value_hint(arg);
    }
    // Help is asked for before operands are counted, so `cfywin get --help` works with none. An
    // unknown option has already returned its error by then.
    if (args.help) return {};
    const std::size_t n = args.operands.size();
    if (n < command.min_operands) return "too few arguments";
    if (command.max_operands != 0 && n > command.max_operands) return "too many arguments";
    return {};
}

// A display name (any letter case), else a short name, first among the side's own formats.
std::optional<xfer::FormatId> format_by_name(std::string_view name, std::span<const xfer::FormatId> side) {
    for (const xfer::FormatInfo& f : xfer::formatTable)
        if (xfer::equals_ignoring_ascii_case(f.display_name, name)) return f.id;
    for (xfer::FormatId id : side)
        if (xfer::equals_ignoring_ascii_case(xfer::shortNameOf(id), name)) return id;
    // A short name from outside the side is still found, so resolve_formats can answer that the
    // pair is not offered instead of calling the format unknown.
    for (const xfer::FormatInfo& f : xfer::formatTable)
        if (xfer::equals_ignoring_ascii_case(f.shortName, name)) return f.id;
    return std::nullopt;
}

std::string names_it_can_become(xfer::FormatId source, std::span<const xfer::FormatId> targets, bool from_mac) {
    std::string list;
    for (xfer::FormatId target : targets) {
        // The PC format is the first argument in both directions, so source and target swap places
        // with from_mac; the last argument is 0 from the Macintosh and 1 towards it.
        const bool offered =
            from_mac ? xfer::isTranslationOffered(target, source, 0) : xfer::isTranslationOffered(source, target, 1);
        if (!offered) continue;
        if (!list.empty()) list += ", ";
        list += xfer::formatName(target);
    }
    return list.empty() ? std::string("nothing") : list;
}

}  // namespace

namespace cli {

int usage_error(const CliCommand& command, std::string_view message) {
    std::fprintf(stderr, "cfywin %s: %s\nusage: cfywin %s %s\n", std::string(command.name).c_str(),
                 platform::safe_text(message).c_str(), std::string(command.name).c_str(),
                 std::string(command.usage).c_str());
    return k_exit_usage;
}

std::optional<Formats> resolve_formats(const CliCommand& command, const CliArgs& args, bool from_mac) {
    const std::span<const xfer::FormatId> pc(xfer::pcFormats);
    const std::span<const xfer::FormatId> mac(xfer::macFormatsS7);
    const auto source_side = from_mac ? mac : pc;
    const auto target_side = from_mac ? pc : mac;
    // With only --to MacBinary, `from` takes "MacBinary" and `to` keeps it; with neither option,
    // both become "Binary".
    const std::string from = args.from.empty() ? (args.to.empty() ? "Binary" : args.to) : args.from;
    const std::string to = args.to.empty() ? from : args.to;
    const auto source = format_by_name(from, source_side);
    const auto target = format_by_name(to, target_side);
    if (!source || !target) {
        // When both names are unknown, the source's is the one reported.
        usage_error(command, "unknown format " + (source ? to : from));
        return std::nullopt;
    }
    // Both formats must be on their side's list as well as form an offered pair, because
    // format_by_name searches the whole table.
    const bool sides = xfer::isOffered(source_side, *source) && xfer::isOffered(target_side, *target);
    const bool offered =
        from_mac ? xfer::isTranslationOffered(*target, *source, 0) : xfer::isTranslationOffered(*source, *target, 1);
    if (!sides || !offered) {
        const std::string can = xfer::isOffered(source_side, *source)
                                    ? names_it_can_become(*source, target_side, from_mac)
                                    : std::string("nothing: it is not offered on this side");
        usage_error(command, "no translation from " + std::string(xfer::formatName(*source)) + " to " +
                                 std::string(xfer::formatName(*target)) + "; " +
                                 std::string(xfer::formatName(*source)) + " can become: " + can);
        return std::nullopt;
    }
    return Formats{*source, *target};
}

}  // namespace cli

bool cli_is_command(std::string_view word) { return find_command(word) != nullptr; }

void cli_list_commands(std::FILE* out) {
    for (const CliCommand* c : k_commands)
        std::fprintf(out, "  cfywin %s %s\n      %s\n", std::string(c->name).c_str(), std::string(c->usage).c_str(),
                     std::string(c->summary).c_str());
}

int cli_main(int argc, char** argv) {
    // The argc test comes first so that argv[1] is read only when it exists.
    const CliCommand* command = argc >= 2 ? find_command(argv[1]) : nullptr;
    if (command == nullptr) {
        std::fprintf(stderr, "cfywin: unknown command\n");
        return k_exit_usage;
    }
    CliArgs args;
    if (const std::string error = parse(*command, argc, argv, args); !error.empty())
        return usage_error(*command, error);
    // Help returns before the handler is called, so no session is begun for it.
    if (args.help) {
        print_help(*command);
        return k_exit_ok;
    }
    return command->handler(*command, args);
}

}  // namespace cfy::app
