#include "platform/cformat.h"

#include <algorithm>
#include <vector>

namespace cfy {

namespace {

struct Spec {
    bool left = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    char conversion = 0;
};

std::string pad(std::string body, const Spec& spec, bool numeric) {
    if (static_cast<int>(body.size()) >= spec.width) return body;
    std::size_t fill = static_cast<std::size_t>(spec.width) - body.size();
    if (spec.left) return body + std::string(fill, ' ');
    if (spec.zero && numeric) {
        std::size_t sign = (!body.empty() && body[0] == '-') ? 1 : 0;
        return body.substr(0, sign) + std::string(fill, '0') + body.substr(sign);
    }
    return std::string(fill, ' ') + body;
}

std::string number_text(long long v, char conversion) {
    static const char* lower = "0123456789abcdef";
    static const char* upper = "0123456789ABCDEF";
    if (conversion == 'd' || conversion == 'i') return std::to_string(v);
    unsigned long long u = conversion == 'u' ? static_cast<unsigned long long>(v)
                                             : static_cast<unsigned long long>(v) & 0xFFFFFFFFull;
    if (conversion == 'u') return std::to_string(u);
    const char* digits = conversion == 'X' ? upper : lower;
    std::string out;
    do {
        out.insert(out.begin(), digits[u % 16]);
        u /= 16;
    } while (u);
    return out;
}

std::string convert(const Spec& spec, const FormatArg* arg) {
    if (!arg) return {};
    const auto& v = arg->value();
    switch (spec.conversion) {
    case 'd': case 'i': case 'u': case 'x': case 'X': {
        long long n = 0;
        if (auto p = std::get_if<long long>(&v)) n = *p;
        else if (auto c = std::get_if<char>(&v)) n = static_cast<unsigned char>(*c);
        else return pad(std::string(std::get<std::string_view>(v)), spec, false);
        return pad(number_text(n, spec.conversion), spec, true);
    }
    case 'c': {
        char c = 0;
        if (auto p = std::get_if<char>(&v)) c = *p;
        else if (auto n = std::get_if<long long>(&v)) c = static_cast<char>(*n);
        else if (auto s = std::get_if<std::string_view>(&v); !s->empty()) c = (*s)[0];
        return pad(std::string(1, c), spec, false);
    }
    default: {
        std::string s;
        if (auto p = std::get_if<std::string_view>(&v)) s = std::string(*p);
        else if (auto n = std::get_if<long long>(&v)) s = std::to_string(*n);
        else s = std::string(1, std::get<char>(v));
        if (spec.precision >= 0 && static_cast<int>(s.size()) > spec.precision)
            s.resize(static_cast<std::size_t>(spec.precision));
        return pad(std::move(s), spec, false);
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
        std::size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            continue;
        }
        Spec spec;
        for (; i < format.size() && (format[i] == '-' || format[i] == '0' || format[i] == '+' || format[i] == ' ' || format[i] == '#'); ++i) {
            if (format[i] == '-') spec.left = true;
            if (format[i] == '0') spec.zero = true;
        }
        for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
            spec.width = std::min(spec.width * 10 + (format[i] - '0'), 1000);
        if (i < format.size() && format[i] == '.') {
            spec.precision = 0;
            for (++i; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
                spec.precision = std::min(spec.precision * 10 + (format[i] - '0'), 1000);
        }
        while (i < format.size() && (format[i] == 'l' || format[i] == 'h')) ++i;
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        spec.conversion = format[i];
        static const std::string_view known = "diuxXcs";
        if (known.find(spec.conversion) == std::string_view::npos) {
            out.append(format.substr(start, i - start + 1));
            continue;
        }
        out += convert(spec, next != end ? next : nullptr);
        if (next != end) ++next;
    }
    return out;
}

}  // namespace cfy
