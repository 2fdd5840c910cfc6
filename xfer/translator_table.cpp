/*
 * Answers whether one format family can be turned into another, from a fixed table that is built
 * and checked at compile time. The rows, grouped by source family, are counted and then flattened
 * into translatorPairs, which lookups scan from start to end. The table holds families only, so
 * formats go through formatFamily before they are compared with it. Pairs are directional, so left
 * and right must be turned into source and target before a lookup.
 */
#include "xfer/translator_table.h"

#include <algorithm>

#include "xfer/format_catalogue.h"

namespace cfy::xfer {

namespace {

// One source family and the target families it translates into; the list
// ends at the first 0.
struct TranslatorRow {
    FormatId source = k_no_format;
    // Unused slots stay zero and end the list. The row of source 112 fills all 27 slots and so has
    // no terminator; loops over it stop at the array's end. A longer list needs a larger size
    // here.
    std::array<FormatId, 27> targets{};
};

// clang-format off
constexpr TranslatorRow k_rows[] = {
    {1,   {1, 7, 8, 9, 13, 16, 17, 74, 75, 76, 107, 108}},
    {7,   {1, 9, 16, 17, 74, 75, 76, 107, 108}},
    {8,   {1, 7, 17, 108}},
    {9,   {1, 7, 13, 74, 75, 76}},
    {13,  {1, 9, 74, 75, 76}},
    {16,  {1, 7, 17}},
    {17,  {1, 7, 8, 16}},
    {20,  {21, 23, 24, 25, 26, 29, 32, 38, 39, 40, 41, 42, 54, 101, 102, 103, 105, 110, 112}},
    {21,  {20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130}},
    {22,  {21, 23, 24, 25, 26, 29, 32, 38, 39, 40, 41, 42, 54, 101, 102, 103, 105, 110, 112}},
    {23,  {20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130}},
    {24,  {20, 22, 27, 28, 29, 31, 42, 56, 57, 98, 101, 102, 103, 110, 112, 130}},
    {25,  {20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130}},
    {26,  {20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130}},
    {27,  {21, 23, 24, 25, 26, 29, 32, 38, 39, 40, 41, 42, 54, 101, 102, 103, 105, 110, 112}},
    {28,  {21, 23, 24, 25, 26, 29, 32, 38, 39, 40, 41, 42, 54, 101, 102, 103, 105, 110, 112}},
    {29,  {20, 22, 24, 27, 28, 30, 31, 42, 56, 57, 98, 101, 102, 103, 110, 112, 130}},
    {30,  {29}},
    {31,  {21, 23, 24, 25, 26, 29, 32, 38, 39, 40, 41, 42, 54, 101, 102, 103, 105, 110, 112}},
    {32,  {20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130}},
    {35,  {36}},
    {36,  {35}},
    {38,  {20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130}},
    {39,  {20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130}},
    {40,  {20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130}},
    {41,  {20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130}},
    {42,  {20, 22, 24, 27, 28, 29, 31, 56, 57, 98, 101, 102, 103, 110, 112, 130}},
    {54,  {20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130}},
    {55,  {20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130}},
    {56,  {21, 23, 24, 25, 26, 29, 32, 38, 39, 40, 41, 42, 54, 101, 102, 103, 105, 110, 112}},
    {57,  {21, 23, 24, 25, 26, 29, 32, 38, 39, 40, 41, 42, 54, 101, 102, 103, 105, 110, 112}},
    {62,  {63}},
    {71,  {1, 7, 9, 13, 74, 75, 76, 114, 115}},
    {80,  {82}},
    {81,  {82}},
    {82,  {81, 87, 104}},
    {85,  {82}},
    {86,  {82}},
    {87,  {82}},
    {88,  {82}},
    {89,  {82}},
    {90,  {82}},
    {98,  {21, 23, 24, 25, 26, 29, 32, 38, 39, 40, 41, 42, 54, 101, 102, 103, 105, 110, 112}},
    {101, {20, 22, 24, 27, 28, 29, 31, 42, 56, 57, 98, 102, 103, 110, 112, 130}},
    {102, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 38, 39, 40, 41, 42, 54, 56, 57, 98, 101, 105, 110, 112, 130}},
    {103, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 38, 39, 40, 41, 42, 54, 56, 57, 98, 101, 105, 110, 112, 130}},
    {104, {82}},
    {105, {20, 22, 27, 28, 31, 56, 57, 98, 102, 103, 112, 130}},
    {107, {1, 7, 108}},
    {108, {1, 7, 8, 107}},
    {110, {20, 22, 24, 27, 28, 29, 31, 42, 56, 57, 98, 101, 102, 103, 112, 130}},
    {112, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 38, 39, 40, 41, 42, 54, 56, 57, 98, 101, 102, 103, 105, 110, 130}},
    {114, {71, 115}},
    {115, {71, 114}},
};
// clang-format on

constexpr std::size_t count_pairs() {
    std::size_t count = 0;
    for (const TranslatorRow& row : k_rows) {
        for (FormatId target : row.targets) {
            if (target == k_no_format) {
                break;
            }
            ++count;
        }
    }
    return count;
}

// Adding or removing a target means changing k_translator_pair_count too. flatten_rows relies on
// this equality: fewer pairs would leave empty entries at the end of its array, more would run
// past it.
static_assert(count_pairs() == k_translator_pair_count, "the translator table holds 535 pairs");

constexpr std::array<TranslatorPair, k_translator_pair_count> flatten_rows() {
    std::array<TranslatorPair, k_translator_pair_count> pairs{};
    std::size_t next = 0;
    for (const TranslatorRow& row : k_rows) {
        for (FormatId target : row.targets) {
            if (target == k_no_format) {
                break;
            }
            // Rows keep their order: the 12 targets of source 1 take indexes 0 to 11, and the
            // first target of source 7 goes to index 12.
            pairs[next++] = {row.source, target};
        }
    }
    return pairs;
}

}  // namespace

// The header's extern declaration gives this constant external linkage, which a constexpr variable
// at namespace scope would otherwise lack, so other source files can link to it.
constexpr std::array<TranslatorPair, k_translator_pair_count> translatorPairs = flatten_rows();

namespace {

// Sorted first so that a repeat sits next to its twin: comparing every pair with
// every other would exceed some compilers' limit on compile-time evaluation steps.
constexpr bool pairs_are_distinct() {
    std::array<TranslatorPair, k_translator_pair_count> sorted = translatorPairs;
    const auto before = [](const TranslatorPair& a, const TranslatorPair& b) {
        // The target has to count as well: ordered by source alone, (1, 7), (1, 8), (1, 7) could
        // stay in that order and hide the repeat.
        return a.source != b.source ? a.source < b.source : a.target < b.target;
    };
    std::sort(sorted.begin(), sorted.end(), before);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i - 1].source == sorted[i].source && sorted[i - 1].target == sorted[i].target) {
            return false;
        }
    }
    return true;
}

static_assert(pairs_are_distinct(), "a translator pair is listed twice");

}  // namespace

TransferFormats source_and_target(FormatId leftFormat, FormatId rightFormat, std::int16_t direction) {
    if (direction == 1) {
        return {leftFormat, rightFormat};
    }
    return {rightFormat, leftFormat};
}

bool is_translator_pair(FormatId source_family, FormatId target_family) {
    for (const TranslatorPair& pair : translatorPairs) {
        if (pair.source == source_family && pair.target == target_family) {
            return true;
        }
    }
    return false;
}

bool isTranslationOffered(FormatId leftFormat, FormatId rightFormat, std::int16_t direction) {
    const TransferFormats formats = source_and_target(leftFormat, rightFormat, direction);
    const FormatId source_family = formatFamily(formats.source);
    const FormatId target_family = formatFamily(formats.target);
    // Checked before the equality below, since two formats without a family would otherwise match
    // each other and be offered.
    if (source_family == k_no_format || target_family == k_no_format) {
        return false;
    }
    // Equal families need no table entry. With left in family 71 and right in family 1, direction
    // 1 finds (71, 1) and the choice is offered, while direction 0 looks for (1, 71), which is not
    // listed.
    return source_family == target_family || is_translator_pair(source_family, target_family);
}

bool isPlainCopy(FormatId source_format, FormatId target_format) {
    const FormatId source_family = formatFamily(source_format);
    // Only family 1 is listed with itself, so a transfer within it counts as a translation, while
    // one within family 7 is a plain copy. Two formats without a family also compare equal here
    // and give true, unlike in isTranslationOffered.
    return source_family == formatFamily(target_format) && !is_translator_pair(source_family, source_family);
}

}  // namespace cfy::xfer
