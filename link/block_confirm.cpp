#include "link/block_confirm.h"

#include <algorithm>
#include <cstddef>

namespace cfy::link {

namespace {

constexpr long k_apart = -2;  // other type, check byte or length, or two data bytes or more
constexpr long k_same = -1;

// Where `b`'s data differ from a's in the one byte they differ in: k_same when they do not,
// k_apart when they differ in more or have another type, check byte or length.
long one_byte_off(const BlockCopy& a, const BlockCopy& b) {
    if (a.type != b.type || a.check != b.check || a.data.size() != b.data.size()) return k_apart;
    long at = k_same;
    for (std::size_t i = 0; i < a.data.size(); ++i) {
        if (a.data[i] == b.data[i]) continue;
        if (at != k_same) return k_apart;
        at = static_cast<long>(i);
    }
    return at;
}

}  // namespace

void BlockConfirm::keep(bool valid, int type, int check, std::span<const std::uint8_t> data) {
    m_copies.push_back({valid, type, check, std::vector<std::uint8_t>(data.begin(), data.end())});
}

bool BlockConfirm::agreed(const BlockCopy& candidate) const {
    return std::any_of(m_copies.begin(), m_copies.end(), [&](const BlockCopy& c) {
        return &c != &candidate && c.valid && one_byte_off(candidate, c) == k_same;
    });
}

bool BlockConfirm::backed(const BlockCopy& candidate) const {
    long first_off = k_apart;
    for (const BlockCopy& c : m_copies) {
        if (&c == &candidate) continue;
        const long at = one_byte_off(candidate, c);
        if (at == k_same) return true;
        if (at == k_apart) continue;
        if (first_off != k_apart && at != first_off) return true;
        first_off = at;
    }
    return false;
}

const BlockCopy* BlockConfirm::deliverable(bool backing_will_do) const {
    for (const bool by_backing : {false, true}) {
        if (by_backing && !backing_will_do) break;
        for (const BlockCopy& candidate : m_copies)
            if (candidate.valid && (by_backing ? backed(candidate) : agreed(candidate))) return &candidate;
    }
    return nullptr;
}

}  // namespace cfy::link
