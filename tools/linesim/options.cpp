/*
 * Turns the command line into an Options value by way of one table with a row per option.
 * parse_options() gives the scanner an array derived from that table; each id that comes back
 * leads to a row, whose closure checks the value and stores it in Options. A closure returns an
 * error text, and an empty text means success. The required paths and the options that need
 * --modem are judged after the whole line has been read, so their order on the line does not
 * matter.
 */
#include "tools/linesim/options.h"

#include "tools/getopt_args.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace linesim {

namespace {

// Also keeps the cast to 32 bits in the "baud" row lossless. The error text in that row spells the
// limit out, so change both together.
constexpr std::uint64_t k_max_baud = 10'000'000;
// Ten minutes. modem_milliseconds() builds its message from this constant, but the "latency" row
// repeats the number in its text.
constexpr std::uint64_t k_max_ms = 600'000;

// The name must come from a string literal: long_options() passes its data() on as a C string,
// which needs the terminating NUL.
struct OptionRule {
    std::string_view name;
    bool takes_value = false;
    std::function<std::string(Options&, std::string_view)> apply;  // returns an error or ""
};

// getopt_long's ids for the options: their place in the table, above every character a
// short option could be.
constexpr int k_first_id = 256;

// Accepts plain decimal digits that fill the whole text. "12x" fails because parsing stops before
// the end, "-5" because an unsigned parse takes no minus sign, and a number beyond 64 bits because
// from_chars reports it as out of range.
std::optional<std::uint64_t> to_unsigned(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Takes a decimal or exponent form from 0 to 1, both included: "1e-3" gives 0.001, "1.5" gives
// nothing. from_chars also parses "nan" and "inf", and a NaN would pass both range comparisons,
// hence the isfinite test.
std::optional<double> to_rate(std::string_view text) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || !std::isfinite(value) || value < 0.0 ||
        value > 1.0) {
        return std::nullopt;
    }
    return value;
}

std::string bad_value(std::string_view name, std::string_view value, std::string_view wanted) {
    return "--" + std::string(name) + " " + std::string(value) + ": expected " + std::string(wanted);
}

using Apply = std::function<std::string(Options&, std::string_view)>;

// Makes the closure for a modem time. The member pointer picks the ModemConfig field, so one body
// serves several options; `lowest` differs because a ring interval of 0 is refused while a connect
// delay of 0 is allowed. The closure keeps `name` as a view, so it must outlive the table.
Apply modem_milliseconds(std::string_view name, std::uint64_t lowest, Duration ModemConfig::*field) {
    return [name, lowest, field](Options& options, std::string_view value) -> std::string {
        const auto ms = to_unsigned(value);
        if (!ms || *ms < lowest || *ms > k_max_ms) {
            return bad_value(name, value,
                             "milliseconds, " + std::to_string(lowest) + " to " + std::to_string(k_max_ms));
        }
        options.modem_config.*field = std::chrono::milliseconds(*ms);
        return {};
    };
}

Apply flag(bool Options::*field) {
    return [field](Options& options, std::string_view) -> std::string {
        options.*field = true;
        return {};
    };
}

// Takes any text, even an empty one. For --a and --b the empty case is caught later by
// check_combination().
Apply text(std::string Options::*field) {
    return [field](Options& options, std::string_view value) -> std::string {
        options.*field = std::string(value);
        return {};
    };
}

// The default, DialOutcome::answer, doubles as "nothing chosen yet". So --busy twice passes, while
// --busy followed by --no-carrier, or the reverse, finds a different outcome already stored and is
// refused.
Apply outcome(DialOutcome wanted) {
    return [wanted](Options& options, std::string_view) -> std::string {
        if (options.modem_config.outcome != DialOutcome::answer && options.modem_config.outcome != wanted) {
            return "--busy and --no-carrier exclude each other";
        }
        options.modem_config.outcome = wanted;
        return {};
    };
}

// A row's position is its identity: row 0 gets id 256, row 1 gets 257, and parse_options()
// subtracts 256 to find the row again. Rows may be added or moved freely because both sides read
// this same table. Being static, it also keeps the names alive for the pointers and views taken
// from them.
const std::vector<OptionRule>& option_table() {
    static const std::vector<OptionRule> table = {
        {"a", true, text(&Options::a_path)},
        {"b", true, text(&Options::b_path)},
        {"baud", true,
         [](Options& options, std::string_view value) -> std::string {
             const auto baud = to_unsigned(value);
             if (!baud || *baud == 0 || *baud > k_max_baud) {
                 return bad_value("baud", value, "bits per second, 1 to 10000000");
             }
             options.line.baud = static_cast<std::uint32_t>(*baud);
             return {};
         }},
        {"latency", true,
         [](Options& options, std::string_view value) -> std::string {
             const auto ms = to_unsigned(value);
             if (!ms || *ms > k_max_ms) {
                 return bad_value("latency", value, "milliseconds, 0 to 600000");
             }
             options.line.latency = std::chrono::milliseconds(*ms);
             return {};
         }},
        {"ber", true,
         [](Options& options, std::string_view value) -> std::string {
             const auto rate = to_rate(value);
             if (!rate) {
                 return bad_value("ber", value, "a probability from 0 to 1");
             }
             options.line.faults.bit_error_rate = *rate;
             return {};
         }},
        {"drop", true,
         [](Options& options, std::string_view value) -> std::string {
             const auto rate = to_rate(value);
             if (!rate) {
                 return bad_value("drop", value, "a probability from 0 to 1");
             }
             options.line.faults.drop_rate = *rate;
             return {};
         }},
        {"seed", true,
         [](Options& options, std::string_view value) -> std::string {
             const auto seed = to_unsigned(value);
             if (!seed) {
                 return bad_value("seed", value, "an unsigned number");
             }
             options.line.seed = *seed;
             return {};
         }},
        {"modem", false, flag(&Options::modem)},
        {"busy", false, outcome(DialOutcome::busy)},
        {"no-carrier", false, outcome(DialOutcome::no_carrier)},
        {"ring", false,
         [](Options& options, std::string_view) -> std::string {
             options.modem_config.far_end_calls = true;
             return {};
         }},
        {"ring-ms", true, modem_milliseconds("ring-ms", 1, &ModemConfig::ring_interval)},
        {"dial-ms", true, modem_milliseconds("dial-ms", 0, &ModemConfig::connect_delay)},
        {"control", true, text(&Options::control_path)},
        {"stats-file", true, text(&Options::stats_path)},
        {"once", false, flag(&Options::once)},
        {"help", false, flag(&Options::help)},
        {"version", false, flag(&Options::version)},
    };
    return table;
}

// The table as getopt_long wants it.
const std::vector<option>& long_options() {
    static const std::vector<option> options = [] {
        std::vector<option> out;
        for (const OptionRule& rule : option_table()) {
            // The null flag pointer makes getopt_long return the id itself. out.size() is read
            // before the push, so it equals the index of the rule being added.
            out.push_back({rule.name.data(), rule.takes_value ? required_argument : no_argument, nullptr,
                           k_first_id + static_cast<int>(out.size())});
        }
        // getopt_long finds the end of the array by this all-zero entry.
        out.push_back({nullptr, 0, nullptr, 0});
        return out;
    }();
    return options;
}

// Looks at `seen` rather than at the stored values, because an option may have been given with its
// default: --ring-ms 2000 without --modem is refused although it changes nothing.
std::string check_combination(const Options& options, const std::map<std::string_view, bool>& seen) {
    if (options.a_path.empty() || options.b_path.empty()) {
        return "both --a PATH and --b PATH are required";
    }
    // Compares the text only; two spellings of one location count as different here.
    if (options.a_path == options.b_path) {
        return "--a and --b must name different paths";
    }
    if (!options.modem) {
        for (std::string_view name : {"busy", "no-carrier", "ring", "ring-ms", "dial-ms"}) {
            if (seen.contains(name)) {
                return "--" + std::string(name) + " needs --modem";
            }
        }
    }
    return {};
}

}  // namespace

ParseResult parse_options(std::span<const std::string_view> args) {
    Options options;
    std::map<std::string_view, bool> seen;
    const option* const long_table = long_options().data();
    // Called for each recognised option. It captures `options` and `seen` by reference, so values
    // build up in the order given and a repeated --baud leaves the last one in force.
    const auto apply = [&](int id, const char* value) -> std::optional<std::string> {
        const OptionRule& rule = option_table()[static_cast<std::size_t>(id - k_first_id)];
        if (value == nullptr && rule.takes_value) {
            return "--" + std::string(rule.name) + " needs a value";
        }
        if (std::string error = rule.apply(options, value ? value : ""); !error.empty()) {
            return error;
        }
        // Recorded only after the rule accepted the value. The key is a view of the name in the
        // static table, not of the user's possibly shortened spelling.
        seen[rule.name] = true;
        return std::nullopt;
    };
    const auto unexpected = [](const std::string& word) -> std::optional<std::string> {
        return "unexpected argument: " + word;
    };
    getopt_args::ArgVector argv("linesim", args);
    if (auto error = getopt_args::read_in_order<std::string>(argv, long_table, apply, unexpected)) {
        return {std::nullopt, *error};
    }
    // Comes before the combination check so that --help works without --a and --b. An error found
    // while reading the line still wins over it.
    if (options.help || options.version) {
        return {options, {}};
    }
    if (std::string error = check_combination(options, seen); !error.empty()) {
        return {std::nullopt, error};
    }
    // Copied after all options are in, so --baud may stand before or after --modem.
    options.modem_config.line_baud = options.line.baud;
    return {options, {}};
}

// Kept by hand: a new row in option_table() does not appear here by itself.
std::string usage_text() {
    return "usage: linesim --a PATH --b PATH [--baud N] [--latency MS] [--ber RATE]\n"
           "               [--drop RATE] [--seed N] [--stats-file FILE] [--once]\n"
           "               [--modem [--busy | --no-carrier] [--ring] [--ring-ms MS]\n"
           "                        [--dial-ms MS]] [--control FIFO]\n"
           "       linesim --help | --version\n"
           "Links two pseudo-terminals at PATH and relays bytes between them as a serial\n"
           "line would. Prints \"ready\" once both links exist, and statistics at the end\n"
           "(SIGINT, SIGTERM, SIGHUP, or with --once when both ends are closed).\n";
}

}  // namespace linesim
