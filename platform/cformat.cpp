/*
 * Walks the format once, copying plain text and replacing each conversion with the next argument.
 * cformat parses flags, width and precision into a Conversion, convert picks the text by
 * conversion letter and stored argument type, and pad brings it to width. Mismatched or missing
 * arguments produce a substitute or nothing instead of an error.
 */
#include "platform/cformat.h"

#include <algorithm>
#include <vector>

namespace cfy {

namespace {

struct Conversion {
    bool left = false;
    bool zero = false;
    int width = 0;
    // -1 means no precision was given, which differs from 0, the empty text.
    int precision = -1;
    char conversion = 0;
};

// Width is a minimum, so longer text is never cut. Left alignment wins over zero fill, and zeros
// go after the minus sign: -5 in width 4 becomes "-005".
std::string pad(std::string body, const Conversion& conv, bool numeric) {
    if (static_cast<int>(body.size()) >= conv.width) return body;
    std::size_t fill = static_cast<std::size_t>(conv.width) - body.size();
    if (conv.left) return body + std::string(fill, ' ');
    if (conv.zero && numeric) {
        std::size_t sign = (!body.empty() && body[0] == '-') ? 1 : 0;
        return body.substr(0, sign) + std::string(fill, '0') + body.substr(sign);
    }
    return std::string(fill, ' ') + body;
}

std::string number_text(long long v, char conversion) {
    static const char* lower = "0123456789abcdef";
    static const char* upper = "0123456789ABCDEF";
    if (conversion == 'd' || conversion == 'i') return std::to_string(v);
    // Hexadecimal is cut to the low 32 bits, so -1 prints as ffffffff rather than sixteen digits.
    unsigned long long u =
        conversion == 'u' ? static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v) & 0xFFFFFFFFull;
    if (conversion == 'u') return std::to_string(u);
    const char* digits = conversion == 'X' ? upper : lower;
    std::string out;
    // The body runs at least once, so zero gives "0" and not an empty text.
    do {
        out.insert(out.begin(), digits[u % 16]);
        u /= 16;
    } while (u);
    return out;
}

std::string convert(const Conversion& conv, const FormatArg* arg) {
    // Without an argument nothing is printed, not even the padding.
    if (!arg) return {};
    const auto& v = arg->value();
    switch (conv.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X': {
        long long n = 0;
        // A char counts by its unsigned code, so byte 0xE9 gives 233. Text under a numeric
        // conversion is printed as text and padded with spaces, whatever the zero flag says.
        if (auto p = std::get_if<long long>(&v)) n = *p;
        else if (auto c = std::get_if<char>(&v)) n = static_cast<unsigned char>(*c);
        else return pad(std::string(std::get<std::string_view>(v)), conv, false);
        return pad(number_text(n, conv.conversion), conv, true);
    }
    case 'c': {
        char c = 0;
        if (auto p = std::get_if<char>(&v)) c = *p;
        else if (auto n = std::get_if<long long>(&v)) c = static_cast<char>(*n);
        else if (auto s = std::get_if<std::string_view>(&v); !s->empty()) c = (*s)[0];
        return pad(std::string(1, c), conv, false);
    }
    default: {
        std::string s;
        if (auto p = std::get_if<std::string_view>(&v)) s = std::string(*p);
        else if (auto n = std::get_if<long long>(&v)) s = std::to_string(*n);
        else s = std::string(1, std::get<char>(v));
        // The cut comes before the padding: "abc" under %5.2s becomes three spaces and "ab".
        if (conv.precision >= 0 && static_cast<int>(s.size()) > conv.precision)
            s.resize(static_cast<std::size_t>(conv.precision));
        return pad(std::move(s), conv, false);
    }
    }
}

}  // namespace

std::string cformat(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string out;
    const FormatArg* next = args.begin();
    const FormatArg* end = args.end();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // The position of the percent sign is kept so that an unusable conversion can be copied
        // out as written.
        std::size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            continue;
        }
        Conversion conv;
        // The flags '+', ' ' and '#' are stepped over without effect.
        for (; i < format.size() &&
               (format[i] == '-' || format[i] == '0' || format[i] == '+' || format[i] == ' ' || format[i] == '#');
             ++i) {
            if (format[i] == '-') conv.left = true;
            if (format[i] == '0') conv.zero = true;
        }
        // Capping at each digit keeps a long run of digits from overflowing the int or asking for
        // a huge fill.
        for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
            conv.width = std::min(conv.width * 10 + (format[i] - '0'), 1000);
        if (i < format.size() && format[i] == '.') {
            // A point without digits leaves the precision at 0.
            conv.precision = 0;
            for (++i; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
                conv.precision = std::min(conv.precision * 10 + (format[i] - '0'), 1000);
        }
        while (i < format.size() && (format[i] == 'l' || format[i] == 'h')) ++i;
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        conv.conversion = format[i];
        static const std::string_view known = "diuxXcs";
        // An unknown letter uses up no argument, so later conversions still meet theirs.
        if (known.find(conv.conversion) == std::string_view::npos) {
            out.append(format.substr(start, i - start + 1));
            continue;
        }
        out += convert(conv, next != end ? next : nullptr);
        if (next != end) ++next;
    }
    return out;
}

}  // namespace cfy
