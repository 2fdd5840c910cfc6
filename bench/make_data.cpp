// Writes a benchmark file, the same bytes for the same arguments on every machine.
//   bench_make_data text|random BYTES SEED FILE
// text: lines of words ending in CR LF, as a PC text document; random: every byte value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The generator picks words by position, so adding, removing or reordering entries changes the
// text made from a given seed.
constexpr std::string_view k_words[] = {"the",      "quick",     "brown",    "fox",   "jumps", "over",   "lazy",
                                        "dog",      "serial",    "line",     "block", "file",  "folder", "volume",
                                        "Document", "Macintosh", "transfer", "cable", "modem", "ready"};

std::vector<std::uint8_t> text_bytes(std::size_t size, std::mt19937_64& generator) {
    std::vector<std::uint8_t> out;
    // The last line may run past the size. A line has at most 14 words of 9 letters, 13 spaces and
    // CR LF, 141 bytes, so the vector may still grow now and then.
    out.reserve(size + 128);
    std::uniform_int_distribution<std::size_t> word(0, std::size(k_words) - 1);
    std::uniform_int_distribution<int> words_per_line(4, 14);
    while (out.size() < size) {
        const int n = words_per_line(generator);
        for (int i = 0; i < n; ++i) {
            if (i > 0) out.push_back(' ');
            const std::string_view w = k_words[word(generator)];
            out.insert(out.end(), w.begin(), w.end());
        }
        out.push_back('\r');
        out.push_back('\n');
    }
    // Cuts to the exact size, which can split the last word or leave a CR without its LF.
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> random_bytes(std::size_t size, std::mt19937_64& generator) {
    std::vector<std::uint8_t> out(size);
    // Takes the top 8 of 64 bits, one draw for each byte.
    for (auto& b : out) b = static_cast<std::uint8_t>(generator() >> 56);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_make_data text|random BYTES SEED FILE\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::size_t size = std::strtoull(argv[2], nullptr, 10);
    std::mt19937_64 generator(std::strtoull(argv[3], nullptr, 10));
    // Checked before the file is opened, so a wrong kind leaves an existing file untouched.
    if (kind != "text" && kind != "random") {
        std::fprintf(stderr, "bench_make_data: the kind is text or random\n");
        return 2;
    }
    const std::vector<std::uint8_t> bytes =
        kind == "text" ? text_bytes(size, generator) : random_bytes(size, generator);
    // Binary mode keeps each CR LF and random byte as generated.
    std::FILE* f = std::fopen(argv[4], "wb");
    // The order matters: nothing is written to a null file, and fclose is part of the test because
    // buffered bytes may fail to reach the disk only then.
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
