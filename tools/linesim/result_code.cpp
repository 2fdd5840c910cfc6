/*
 * Turns a result into the bytes a modem sends, under the profile's quiet, verbose and result set
 * settings. format_result() does not call reported_result(), so a caller that wants the result
 * set's limits applied has to map the result first.
 */
#include "tools/linesim/result_code.h"

namespace linesim {

namespace {

std::string_view word(Result result) {
    switch (result) {
    case Result::ok: return "OK";
    case Result::connect: return "CONNECT";
    case Result::ring: return "RING";
    case Result::no_carrier: return "NO CARRIER";
    case Result::error: return "ERROR";
    case Result::no_dialtone: return "NO DIALTONE";
    case Result::busy: return "BUSY";
    case Result::no_answer: return "NO ANSWER";
    }
    // Reached only by a value that is no enumerator; leaving out a default lets compilers warn
    // about a missed case.
    return "ERROR";
}

// Numeric codes of CONNECT with a speed; other speeds keep code 1.
int connect_code(std::uint32_t baud) {
    switch (baud) {
    case 1200: return 5;
    case 2400: return 10;
    case 4800: return 11;
    case 9600: return 12;
    case 19200: return 14;
    default: return static_cast<int>(Result::connect);
    }
}

std::string framed(std::string_view text, const ModemProfile& profile) {
    const char cr = static_cast<char>(profile.s[s_carriage_return]);
    const char lf = static_cast<char>(profile.s[s_line_feed]);
    std::string out;
    out += cr;
    out += lf;
    out += text;
    out += cr;
    out += lf;
    return out;
}

}  // namespace

Result reported_result(Result result, int result_set) {
    switch (result) {
    // NO DIALTONE is the odd one out: sets 2 and 4 keep it, while set 3 reports NO CARRIER.
    case Result::no_dialtone: return result_set == 2 || result_set >= 4 ? result : Result::no_carrier;
    case Result::busy:
    case Result::no_answer: return result_set >= 3 ? result : Result::no_carrier;
    default: return result;
    }
}

std::string format_result(Result result, const ModemProfile& profile, std::uint32_t connect_baud) {
    if (profile.quiet) {
        return {};
    }
    const bool with_speed = result == Result::connect && profile.result_set >= 1 && connect_baud != 0;
    if (!profile.verbose) {
        // A connect at 9600 baud gives "12" and the carriage return from result set 1 on; at set
        // 0, or with a baud of 0, it gives "1".
        const int code = with_speed ? connect_code(connect_baud) : static_cast<int>(result);
        return std::to_string(code) + static_cast<char>(profile.s[s_carriage_return]);
    }
    std::string text(word(result));
    if (with_speed) {
        text += ' ';
        text += std::to_string(connect_baud);
    }
    return framed(text, profile);
}

std::string format_info(std::string_view text, const ModemProfile& profile) {
    if (!profile.verbose) {
        // Unlike the word form, nothing goes in front of the text; the two line-ending characters
        // only follow it.
        std::string out(text);
        out += static_cast<char>(profile.s[s_carriage_return]);
        out += static_cast<char>(profile.s[s_line_feed]);
        return out;
    }
    return framed(text, profile);
}

}  // namespace linesim
