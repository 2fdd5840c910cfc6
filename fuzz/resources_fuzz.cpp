// The resource parser on any source text: it either gives a set or names the line of
// its first error, never a line outside the text.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_env.h"
#include "resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cfy;
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    resources::ParseError error;
    const auto set = resources::parse(source, error);
    if (set) return 0;
    const auto lines = static_cast<int>(std::count(source.begin(), source.end(), '\n')) + 1;
    fuzz::expect(error.line >= 1 && error.line <= lines, "a parse error names a line outside the text");
    fuzz::expect(!error.message.empty(), "a parse error without a message");
    return 0;
}
