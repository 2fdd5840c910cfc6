// The entry records of the file-system messages, as the remote sends them: one message
// of records back to back, decoded in the version the first input byte selects (257,
// 512, 1024, 1280, or an unknown one), under the one catcher. Every entry decoded must
// come back unchanged through encodeEntry and decodeEntry.
//
// Input: the version byte (low 2 bits; bit 2 an unknown version instead), then the
// message's data.
#include <array>
#include <cstdint>
#include <vector>

#include "fs/fsutil.h"
#include "fuzz/support/fuzz_env.h"

namespace cfy::fuzz {
namespace {

constexpr std::array<int, 4> k_versions{fs::k_version_binary, fs::k_version_text, fs::k_version_text_kib,
                                        fs::k_version_short};
constexpr int k_unknown_version = 1536;

bool same_fields(const fs::FileEntry& a, const fs::FileEntry& b, bool has_aux) {
    return a.kind == b.kind && a.volume == b.volume && a.id == b.id && a.size == b.size && a.type == b.type &&
           a.creator == b.creator && (!has_aux || a.aux == b.aux) && a.name == b.name;
}

void round_trip(const fs::FileEntry& entry, int version) {
    std::vector<std::uint8_t> record;
    std::size_t length = 0;
    const auto signal = run_caught([&] { length = fs::encodeEntry(record, entry); });
    expect(!signal, "an entry decoded from a record cannot be encoded again");
    expect(length == record.size(), "encodeEntry's length is not what it appended");
    fs::DecodedEntry again;
    expect(!run_caught([&] { again = fs::decodeEntry(record.data(), record.size()); }),
           "an encoded record does not decode");
    expect(again.length == record.size(), "a record decodes to another length than it has");
    expect(same_fields(*again.entry, entry, version != fs::k_version_short),
           "an entry changed on its way through a record");
}

}  // namespace
}  // namespace cfy::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cfy;
    fuzz::ByteReader in({data, size});
    const std::uint8_t selector = in.u8();
    const bool unknown = selector & 0x04;
    const int version = unknown ? fuzz::k_unknown_version : fuzz::k_versions[selector & 0x03];
    // A copy of exactly the message's size, so that any read past it is seen.
    const fuzz::Bytes message = in.rest();

    diag::errors_reset();
    fs::fsutil_reset();
    fs::fsutil_state().fsVersion = version;
    fs::EntryList list;
    const auto signal = fuzz::run_caught([&] { fs::decode_records(message.data(), message.size(), list); });
    if (unknown && !message.empty())
        fuzz::expect(signal && signal->value.number() == 158 && list.empty(), "an unknown version was decoded");
    if (signal && !unknown) fuzz::expect(diag::error_state().errorNo == 119, "a bad record unwound without error 119");
    std::size_t total = 0;
    for (const fs::FileEntry& e : list) {
        fuzz::round_trip(e, version);
        total += (version == fs::k_version_short ? 20 : 28) + e.name.size();
    }
    if (!signal) fuzz::expect(total == message.size(), "the records decoded do not account for the whole message");
    return 0;
}
