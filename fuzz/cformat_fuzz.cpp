// cformat with a format and arguments from the input: any format with any arguments
// must format without reading past them; and a single well-formed conversion of the
// supported kind must agree with the C library's formatting.
//
// Input: a mode byte. Bit 7 clear: the low 3 bits count the arguments, each a kind byte
// and its value (see read_argument), then the rest is the format. Bit 7 set: a flags
// byte (bit 0 '-', bit 1 '0'), a width byte (0 for none), a precision byte (bit 7 set:
// the low 7 bits, used for %s only), a conversion byte (d i u x X c s by its value
// modulo 7), then the value.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_env.h"
#include "platform/cformat.h"

namespace cfy::fuzz {
namespace {

std::int64_t read_signed(ByteReader& in, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | in.u8();
    const int unused = 64 - 8 * bytes;
    return static_cast<std::int64_t>(v << unused) >> unused;
}

// The value of each kind a caller can pass; strings live in `texts`.
FormatArg read_argument(ByteReader& in, std::deque<std::string>& texts) {
    switch (in.u8() % 8) {
    case 0: return FormatArg(static_cast<int>(read_signed(in, 4)));
    case 1: return FormatArg(static_cast<long long>(read_signed(in, 8)));
    case 2: return FormatArg(static_cast<char>(in.u8()));
    case 3: return FormatArg(static_cast<unsigned>(read_signed(in, 4)));
    case 4: return FormatArg(static_cast<std::int16_t>(read_signed(in, 2)));
    case 5: return FormatArg(static_cast<unsigned long>(read_signed(in, 8)));
    case 6: return FormatArg(static_cast<const char*>(nullptr));
    default: {
        const Bytes b = in.take(in.u8());
        texts.emplace_back(b.begin(), b.end());
        return FormatArg(texts.back());
    }
    }
}

void any_format(ByteReader& in, int count) {
    std::deque<std::string> texts;
    std::vector<FormatArg> args;
    for (int i = 0; i < count; ++i) args.push_back(read_argument(in, texts));
    const Bytes format_bytes = in.rest();
    const std::string format(format_bytes.begin(), format_bytes.end());
    // initializer_list cannot be built at run time: one call per argument count.
    std::string out;
    switch (args.size()) {
    case 0: out = cformat(format); break;
    case 1: out = cformat(format, {args[0]}); break;
    case 2: out = cformat(format, {args[0], args[1]}); break;
    case 3: out = cformat(format, {args[0], args[1], args[2]}); break;
    case 4: out = cformat(format, {args[0], args[1], args[2], args[3]}); break;
    case 5: out = cformat(format, {args[0], args[1], args[2], args[3], args[4]}); break;
    case 6: out = cformat(format, {args[0], args[1], args[2], args[3], args[4], args[5]}); break;
    default: out = cformat(format, {args[0], args[1], args[2], args[3], args[4], args[5], args[6]}); break;
    }
    // Each conversion's width and precision are capped at 1000.
    expect(out.size() <= format.size() * 1001 + 1, "cformat's output is out of proportion to its format");
}

std::string c_library(const std::string& spec, auto value) {
    const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n < 0) fail("snprintf failed");
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
    (void)std::snprintf(buffer.data(), buffer.size(), spec.c_str(), value);
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

void one_conversion(ByteReader& in) {
    const std::uint8_t flags = in.u8();
    const int width = in.u8();
    const std::uint8_t precision_byte = in.u8();
    static constexpr std::string_view k_conversions = "diuxXcs";
    const char conversion = k_conversions[in.u8() % k_conversions.size()];
    const bool numeric = conversion != 'c' && conversion != 's';
    std::string spec = "%";
    if (flags & 0x01) spec += '-';
    if ((flags & 0x02) && numeric) spec += '0';  // '0' with %c or %s is not C
    if (width > 0) spec += std::to_string(width);
    if ((precision_byte & 0x80) && conversion == 's') spec += "." + std::to_string(precision_byte & 0x7F);
    spec += conversion;

    std::string ours;
    std::string theirs;
    if (conversion == 's') {
        const Bytes b = in.rest();
        std::string text;
        for (std::uint8_t c : b)
            if (c != 0) text += static_cast<char>(c);  // C strings end at a zero
        ours = cformat(spec, {text});
        theirs = c_library(spec, text.c_str());
    } else if (conversion == 'c') {
        const char c = static_cast<char>(in.u8());
        ours = cformat(spec, {c});
        theirs = c_library(spec, c);
    } else if (conversion == 'd' || conversion == 'i') {
        const int v = static_cast<int>(read_signed(in, 4));
        ours = cformat(spec, {v});
        theirs = c_library(spec, v);
    } else {
        const auto v = static_cast<unsigned>(read_signed(in, 4));
        ours = cformat(spec, {v});
        theirs = c_library(spec, v);
    }
    if (ours != theirs) fail("cformat(\"" + spec + "\") gave \"" + ours + "\", C gives \"" + theirs + "\"");
}

}  // namespace
}  // namespace cfy::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cfy::fuzz::ByteReader in({data, size});
    const std::uint8_t mode = in.u8();
    if (mode & 0x80) cfy::fuzz::one_conversion(in);
    else cfy::fuzz::any_format(in, mode & 0x07);
    return 0;
}
