#include "link/block_confirm.h"

#include <algorithm>

namespace cfy::link {

bool BlockConfirm::agrees(int type, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> copy;
    copy.reserve(data.size() + 1);
    copy.push_back(static_cast<std::uint8_t>(type));
    copy.insert(copy.end(), data.begin(), data.end());
    if (std::find(m_copies.begin(), m_copies.end(), copy) != m_copies.end()) return true;
    m_copies.push_back(std::move(copy));
    return false;
}

}  // namespace cfy::link
