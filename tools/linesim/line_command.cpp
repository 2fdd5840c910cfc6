/*
 * Turns one line of text into a LineCommand, or nullopt when a word is not understood.
 * parse_line_command splits the line, picks a parser by the first word and hands it the rest. The
 * optional words go through take_options, which offers each to parsers that fill one slot apiece,
 * so their order is free and a repeat fails. Defaults go in only after every word has been
 * accepted, so a half-read command is never returned.
 */
#include "tools/linesim/line_command.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <string_view>
#include <vector>

namespace linesim {

namespace {

// The words are views into the caller's text, not copies, so they are good only as long as that
// text is.
std::vector<std::string_view> words_of(std::string_view line) {
    constexpr std::string_view blanks = " \t\r\n";
    std::vector<std::string_view> words;
    for (;;) {
        const auto start = line.find_first_not_of(blanks);
        if (start == std::string_view::npos) {
            return words;
        }
        line.remove_prefix(start);
        // The last word may have no blank after it; the search then gives npos, and min turns that
        // into the rest of the line, which keeps remove_prefix in range.
        const auto end = std::min(line.find_first_of(blanks), line.size());
        words.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
}

std::optional<std::int64_t> number_of(std::string_view word, std::int64_t most) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be the number: "12x" stops short of the word's end, and a number too big
    // for 64 bits sets error. A minus sign is read, then refused by the range test.
    if (error != std::errc{} || end != word.data() + word.size() || value < 0 || value > most) {
        return std::nullopt;
    }
    return value;
}

std::optional<Ways> ways_of(std::string_view word) {
    if (word == "a-to-b") {
        return Ways::a_to_b;
    }
    if (word == "b-to-a") {
        return Ways::b_to_a;
    }
    return std::nullopt;
}

std::optional<BurstMoment> moment_of(std::string_view word) {
    if (word == "mid-block") {
        return BurstMoment::mid_block;
    }
    if (word == "between-blocks") {
        return BurstMoment::between_blocks;
    }
    return std::nullopt;
}

// The optional words after a command's number, each of them known at most once, in any
// order. False when one is not known or comes twice.
template <class... Parsers>
bool take_options(std::span<const std::string_view> words, Parsers... parsers) {
    for (const std::string_view word : words) {
        // The fold stops at the first parser that accepts, so one word fills one slot.
        if (!(parsers(word) || ...)) {
            return false;
        }
    }
    return true;
}

template <class T, class Parse>
auto option(std::optional<T>& slot, Parse parse) {
    return [&slot, parse](std::string_view word) {
        // A full slot refuses further words: in "stall 500 a-to-b b-to-a" the second direction
        // finds no taker and the command fails.
        if (slot) {
            return false;
        }
        slot = parse(word);
        return slot.has_value();
    };
}

std::optional<LineCommand> parse_stall_or_burst(LineCommand::Kind kind, std::span<const std::string_view> words) {
    if (words.empty()) {
        return std::nullopt;
    }
    const bool stall = kind == LineCommand::Kind::stall;
    const auto number = number_of(words[0], stall ? k_most_command_ms : static_cast<std::int64_t>(k_most_burst_bytes));
    if (!number) {
        return std::nullopt;
    }
    std::optional<Ways> ways;
    std::optional<BurstMoment> moment;
    // A stall gets no parser for the moment, so "stall 500 mid-block" is refused.
    const bool known = stall ? take_options(words.subspan(1), option(ways, ways_of))
                             : take_options(words.subspan(1), option(ways, ways_of), option(moment, moment_of));
    if (!known) {
        return std::nullopt;
    }
    LineCommand command;
    command.kind = kind;
    if (stall) {
        command.ms = *number;
    } else {
        command.bytes = static_cast<std::size_t>(*number);
    }
    command.ways = ways.value_or(Ways::both);
    command.moment = moment.value_or(BurstMoment::now);
    return command;
}

// Both words may be left out: "replug 500 b" gives end 'b' and 500 ms, a bare "replug" gives 'a'
// and 0.
std::optional<LineCommand> parse_replug(std::span<const std::string_view> words) {
    LineCommand command;
    command.kind = LineCommand::Kind::replug;
    std::optional<char> end;
    std::optional<std::int64_t> ms;
    const auto end_of = [](std::string_view word) -> std::optional<char> {
        if (word == "a" || word == "b") {
            return word[0];
        }
        return std::nullopt;
    };
    const auto ms_of = [](std::string_view word) { return number_of(word, k_most_command_ms); };
    if (!take_options(words, option(end, end_of), option(ms, ms_of))) {
        return std::nullopt;
    }
    command.end = end.value_or('a');
    command.ms = ms.value_or(0);
    return command;
}

}  // namespace

std::optional<LineCommand> parse_line_command(std::string_view line) {
    const std::vector<std::string_view> words = words_of(line);
    // Must come before subspan(1), which needs at least one word.
    if (words.empty()) {
        return std::nullopt;
    }
    const std::span<const std::string_view> rest = std::span(words).subspan(1);
    if (words[0] == "stall") {
        return parse_stall_or_burst(LineCommand::Kind::stall, rest);
    }
    if (words[0] == "burst") {
        return parse_stall_or_burst(LineCommand::Kind::burst, rest);
    }
    if (words[0] == "replug") {
        return parse_replug(rest);
    }
    return std::nullopt;
}

}  // namespace linesim
