// The driver of a fuzz target outside libFuzzer: runs the target once on every file
// named (a folder: every file in it, in name order), so that the seed corpora and the
// saved crash inputs run in the ordinary builds too. Exits non-zero when a file cannot
// be read; a fault in the target ends the process as it would under the fuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool run_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that a read past its end is seen.
    std::vector<std::uint8_t> exact(bytes);
    (void)LLVMFuzzerTestOneInput(exact.data(), exact.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Every path is made absolute first: the targets work in a scratch folder.
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg = std::filesystem::absolute(argv[i]);
        if (!std::filesystem::is_directory(arg)) {
            paths.push_back(arg);
            continue;
        }
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(arg))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        paths.insert(paths.end(), files.begin(), files.end());
    }
    for (const auto& path : paths)
        if (!run_file(path)) return 1;
    std::printf("%zu inputs ran\n", paths.size());
    return 0;
}
