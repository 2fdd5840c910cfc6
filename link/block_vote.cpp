#include "link/block_vote.h"

#include <algorithm>
#include <tuple>

namespace cfy::link {

namespace {

// The bytes a copy votes with: its type, length and check bytes, then its data.
constexpr std::size_t k_header_votes = 3;

int vote_at(const BlockCopy& c, std::size_t at) {
    switch (at) {
    case 0: return c.type;
    case 1: return c.length;
    case 2: return c.check;
    default: return c.data[at - k_header_votes];
    }
}

void set_vote_at(BlockCopy& c, std::size_t at, int value) {
    switch (at) {
    case 0: c.type = value; break;
    case 1: c.length = value; break;
    case 2: c.check = value; break;
    default: c.data[at - k_header_votes] = static_cast<std::uint8_t>(value);
    }
}

using Group = std::vector<const BlockCopy*>;

// How many copies of `group` hold `value` at `at`, and the most that hold any other value.
struct Votes {
    int same = 0;
    int other = 0;
};
Votes votes_for(const Group& group, std::size_t at, int value) {
    Votes v;
    for (const BlockCopy* c : group) {
        const int held = vote_at(*c, at);
        if (held == value) {
            ++v.same;
            continue;
        }
        const auto others =
            std::count_if(group.begin(), group.end(), [&](const BlockCopy* d) { return vote_at(*d, at) == held; });
        v.other = std::max(v.other, static_cast<int>(others));
    }
    return v;
}

// The chance that a block the copies of `group` voted for is wrong and passes the sum all
// the same. A byte held by two copies against others could be a damage those two share
// (a flip hits one of 8 bits of a byte) rather than one in each of the others: about
// damaged / 8 times as likely, where `damaged` is the share of bytes that a copy has
// wrong. A wrong block needs two such bytes and a sum that misses both (1 in 16).
double chance_wrong(std::size_t copies, std::size_t positions, long held_by_two, long votes_against) {
    const double damaged =
        static_cast<double>(votes_against) / (static_cast<double>(copies) * static_cast<double>(positions));
    const double shared = damaged / 8;
    const auto pairs = static_cast<double>(held_by_two) * static_cast<double>(held_by_two - 1) / 2;
    return pairs * shared * shared / 16;
}

}  // namespace

bool BlockCopy::sums_up() const {
    unsigned sum = static_cast<unsigned>(sequence + length + type);
    for (const std::uint8_t b : data) sum += b;
    return static_cast<int>((data.size() + 1) & 0xFF) == length && static_cast<int>(sum & 0xFF) == check;
}

void BlockVote::keep(BlockCopy copy) {
    if (m_copies.size() >= k_most_copies) m_copies.erase(m_copies.begin());
    m_copies.push_back(std::move(copy));
}

std::optional<BlockCopy> BlockVote::settled(std::size_t count) const {
    Group group;
    for (const BlockCopy& c : m_copies)
        if (c.data.size() == count) group.push_back(&c);
    if (group.size() < 2) return std::nullopt;
    BlockCopy voted = *group.front();
    voted.valid = true;
    long held_by_two = 0;  // bytes held by two copies against others
    long votes_against = 0;
    const std::size_t positions = k_header_votes + count;
    for (std::size_t at = 0; at < positions; ++at) {
        bool held = false;
        for (const BlockCopy* c : group) {
            const Votes v = votes_for(group, at, vote_at(*c, at));
            if (v.same >= 2 && v.same > v.other) {
                set_vote_at(voted, at, vote_at(*c, at));
                held = true;
                held_by_two += v.same == 2 && v.other > 0;
                votes_against += static_cast<long>(group.size()) - v.same;
                break;
            }
        }
        if (!held) return std::nullopt;
    }
    if (!voted.sums_up()) return std::nullopt;
    // Two copies that are the voted block whole: the least any receiver asks for.
    const auto whole = std::count_if(group.begin(), group.end(), [&](const BlockCopy* c) {
        return c->type == voted.type && c->check == voted.check && c->length == voted.length && c->data == voted.data;
    });
    if (whole < 2 && chance_wrong(group.size(), positions, held_by_two, votes_against) > k_most_chance_wrong)
        return std::nullopt;
    return voted;
}

std::optional<BlockCopy> BlockVote::best_supported() const {
    const BlockCopy* best = nullptr;
    std::tuple<int, long> best_score{};  // fewest ties, then the most votes
    for (const BlockCopy& candidate : m_copies) {
        if (!candidate.valid) continue;
        Group group;
        for (const BlockCopy& c : m_copies)
            if (c.data.size() == candidate.data.size()) group.push_back(&c);
        int ties = 0;
        long held = 0;
        for (std::size_t at = 0; at < k_header_votes + candidate.data.size() && ties <= 1; ++at) {
            const Votes v = votes_for(group, at, vote_at(candidate, at));
            if (v.other > v.same) ties = 2;  // outvoted: out of the running
            else if (v.other == v.same) ++ties;
            held += v.same;
        }
        // A copy alone in the vote stands on its own only where the line damaged no
        // other copy of the block: where it did, a valid copy is too often a damaged one
        // that the sum missed.
        if (ties > 1 || (group.size() == 1 && (m_copies.size() > 1 || m_damage_seen))) continue;
        const std::tuple<int, long> score{-ties, held};
        if (best == nullptr || score > best_score) {
            best = &candidate;
            best_score = score;
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::optional<BlockCopy> BlockVote::decide(bool last_tries) const {
    // The data counts the copies came with, the most common first.
    std::vector<std::pair<long, std::size_t>> counts;
    for (const BlockCopy& c : m_copies) {
        const auto seen =
            std::find_if(counts.begin(), counts.end(), [&](const auto& n) { return n.second == c.data.size(); });
        if (seen == counts.end()) counts.emplace_back(1, c.data.size());
        else ++seen->first;
    }
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [copies, count] : counts)
        if (auto voted = settled(count)) return voted;
    if (last_tries) return best_supported();
    return std::nullopt;
}

}  // namespace cfy::link
