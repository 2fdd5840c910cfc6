/*
 * Holds the format table, its lookup functions and the lists of offered formats against values
 * written out here. The tests share no state and need no order. A deliberate change to the table
 * or the lists therefore needs the same change in the expected values.
 */
#include "xfer/format_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace cfy::xfer {
namespace {

// Turning a list into a set drops its order and any repeats, so comparisons made this way check
// membership only.
std::set<FormatId> as_set(std::span<const FormatId> ids) { return {ids.begin(), ids.end()}; }

TEST(FormatCatalogue, FamiliesOfMoreThanOneMemberAreExactlyTheKnownOnes) {
    // Maps each format that shares a family to that family's id, for example 14 to 1 and 94 to 22.
    // A format not listed here must be a family of its own, under its own id.
    const std::map<FormatId, FormatId> shared_family{{1, 1},   {14, 1},  {11, 1},  {2, 1},   {3, 1},
                                                     {7, 7},   {5, 7},   {22, 22}, {94, 22}, {33, 33},
                                                     {37, 33}, {41, 41}, {93, 41}, {84, 84}, {83, 84}};
    // The loop checks only rows that exist; the fixed count is what notices a row added or
    // dropped.
    ASSERT_EQ(formatTable.size(), 87u);
    for (const FormatInfo& info : formatTable) {
        SCOPED_TRACE(info.display_name);
        const auto shared = shared_family.find(info.id);
        const FormatId expected = shared == shared_family.end() ? info.id : shared->second;
        EXPECT_EQ(info.family, expected);
        EXPECT_EQ(formatFamily(info.id), expected);
    }
}

// formatIndex() gives the row in formatTable, so 130 in the last of the 87 rows gives 86. An
// unknown id gives k_format_count, which callers must test for before using the result as an
// index.
TEST(FormatCatalogue, PositionsFollowTheDisplayNameTexts) {
    EXPECT_EQ(formatIndex(51), 0u);
    EXPECT_EQ(formatTable[0].display_name, "Binary");
    EXPECT_EQ(formatIndex(25), 1u);
    EXPECT_EQ(formatIndex(41), 20u);
    EXPECT_EQ(formatTable[20].display_name, "Text");
    EXPECT_EQ(formatIndex(130), 86u);
    EXPECT_EQ(formatTable[86].display_name, "Publish");
    for (const FormatId unknown : {FormatId{0}, FormatId{4}, FormatId{124}, FormatId{131}, FormatId{-1}}) {
        EXPECT_EQ(formatIndex(unknown), k_format_count) << unknown;
    }
}

// An unknown id still reports the kind Document, just as many real formats do. Only the null from
// find_format(), the family 0 or the empty names tell it apart.
TEST(FormatCatalogue, UnknownIdsHaveNoFamilyKindOrNames) {
    for (const FormatId unknown : {FormatId{0}, FormatId{4}, FormatId{124}, FormatId{-5}}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(find_format(unknown), nullptr);
        EXPECT_EQ(formatFamily(unknown), 0);
        EXPECT_EQ(formatPcKind(unknown), PcKind::Document);
        EXPECT_EQ(formatName(unknown), "");
        EXPECT_EQ(pcExtensionOf(unknown), "");
        EXPECT_EQ(shortNameOf(unknown), "");
    }
}

TEST(FormatCatalogue, NameColumnsAndKinds) {
    struct Case {
        FormatId id;
        std::string_view name;
        std::string_view pcExtension;
        std::string_view shortName;
        PcKind kind;
    };
    const Case cases[] = {
        {53, "MacBinary", "MAC", "MacBin", PcKind::MacBinary},
        {9, "DIF", "DIF", "Dif", PcKind::TextBased},
        {93, "Print", "PRT", "Print", PcKind::TextBased},
        {17, "Excel (PC v2)", "XLS", "excelPC20", PcKind::Document},
        {27, "MacWrite", "MWT", "MacWt", PcKind::Document},
        {88, "Ventura Publisher (IMG)", "IMG", "IMG", PcKind::Document},
        {121, "Apple Works WP 2.0", "AW2", "AWorks WP2", PcKind::Document},
        {130, "Publish", "PUB", "Publ", PcKind::Document},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(formatName(c.id), c.name);
        EXPECT_EQ(pcExtensionOf(c.id), c.pcExtension);
        EXPECT_EQ(shortNameOf(c.id), c.shortName);
        EXPECT_EQ(formatPcKind(c.id), c.kind);
    }
}

TEST(FormatCatalogue, FormatsThatCanNeverBeChosen) {
    std::set<FormatId> never_offered;
    for (const FormatInfo& info : formatTable) {
        if (!isOffered(allFormats, info.id)) {
            never_offered.insert(info.id);
        }
    }
    // Judged by allFormats alone, which is why 130 is here although macFormatsS7 offers it. These
    // 22 ids and the 65 offered ones make up the 87 rows of the table.
    const std::set<FormatId> expected{2,  15, 33, 34, 37, 40,  43,  45,  61,  62,  63,
                                      91, 92, 93, 94, 95, 120, 121, 122, 123, 125, 130};
    EXPECT_EQ(never_offered, expected);
}

TEST(FormatCatalogue, OfferedListsOfEachSide) {
    EXPECT_EQ(pcFormats.size(), 45u);
    EXPECT_EQ(macFormats.size(), 36u);
    EXPECT_EQ(allFormats.size(), 65u);
    // The S7 list has to be the plain Macintosh list plus format 130, so a format added to one
    // must be added to the other.
    std::set<FormatId> mac_plus_publish = as_set(macFormats);
    mac_plus_publish.insert(130);
    EXPECT_EQ(as_set(macFormatsS7), mac_plus_publish);

    EXPECT_TRUE(isOffered(macFormatsS7, 130));
    EXPECT_FALSE(isOffered(macFormats, 130));
    EXPECT_TRUE(isOffered(pcFormats, 115));
    EXPECT_FALSE(isOffered(macFormats, 115));
    EXPECT_FALSE(isOffered(allFormats, 0));
}

// The all-formats switch outranks the rest, then PC to PC selects the PC list, and remoteS7
// matters only when both are off.
TEST(FormatCatalogue, ListChosenForEachSide) {
    EXPECT_EQ(as_set(left_offered_formats(false)), as_set(pcFormats));
    EXPECT_EQ(as_set(left_offered_formats(true)), as_set(allFormats));

    struct Case {
        bool allFormats;
        bool pc_to_pc;
        bool remoteS7;
        std::span<const FormatId> expected;
    };
    // In these rows allFormats names the list, not the field of the same name in Case.
    const Case cases[] = {
        {false, false, false, macFormats}, {false, false, true, macFormatsS7}, {false, true, false, pcFormats},
        {false, true, true, pcFormats},    {true, false, false, allFormats},   {true, true, true, allFormats},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.allFormats << c.pc_to_pc << c.remoteS7);
        EXPECT_EQ(as_set(right_offered_formats(c.allFormats, c.pc_to_pc, c.remoteS7)), as_set(c.expected));
    }
}

}  // namespace
}  // namespace cfy::xfer
