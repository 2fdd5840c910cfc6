#include "link/block_confirm.h"

#include <algorithm>
#include <cstddef>

namespace cfy::link {

namespace {

// Whether `b` has a's type, check byte and length and differs from it in at most `most`
// data bytes.
bool within(const BlockCopy& a, const BlockCopy& b, int most) {
    if (a.type != b.type || a.check != b.check || a.data.size() != b.data.size()) return false;
    int differing = 0;
    for (std::size_t i = 0; i < a.data.size(); ++i)
        if (a.data[i] != b.data[i] && ++differing > most) return false;
    return true;
}

}  // namespace

void BlockConfirm::keep(bool valid, int type, int check, std::span<const std::uint8_t> data) {
    m_copies.push_back({valid, type, check, std::vector<std::uint8_t>(data.begin(), data.end())});
}

const BlockCopy* BlockConfirm::valid_copy_backed(bool by_damaged_copies) const {
    const int most = by_damaged_copies ? 1 : 0;
    for (const BlockCopy& candidate : m_copies) {
        if (!candidate.valid) continue;
        const auto backs = [&](const BlockCopy& c) {
            return &c != &candidate && (c.valid || by_damaged_copies) && within(candidate, c, most);
        };
        if (std::any_of(m_copies.begin(), m_copies.end(), backs)) return &candidate;
    }
    return nullptr;
}

const BlockCopy* BlockConfirm::deliverable(bool backing_will_do) const {
    if (const BlockCopy* agreed = valid_copy_backed(false)) return agreed;
    return backing_will_do ? valid_copy_backed(true) : nullptr;
}

}  // namespace cfy::link
