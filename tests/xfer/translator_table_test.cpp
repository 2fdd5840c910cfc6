#include "xfer/translator_table.h"

#include <gtest/gtest.h>

#include "xfer/format_catalogue.h"

namespace cfy::xfer {
namespace {

TEST(TranslatorTable, HoldsFamilyPairsOnlyWithLotusAsTheOneSelfPair) {
    ASSERT_EQ(translatorPairs.size(), 535u);
    int self_pairs = 0;
    for (const TranslatorPair& pair : translatorPairs) {
        SCOPED_TRACE(testing::Message() << pair.source << " -> " << pair.target);
        EXPECT_EQ(formatFamily(pair.source), pair.source);
        EXPECT_EQ(formatFamily(pair.target), pair.target);
        if (pair.source == pair.target) {
            ++self_pairs;
            EXPECT_EQ(pair.source, 1);
        }
    }
    EXPECT_EQ(self_pairs, 1);
}

TEST(TranslatorTable, TranslationOffered) {
    struct Case {
        FormatId left;
        FormatId right;
        std::int16_t direction;
        bool offered;
    };
    const Case cases[] = {
        {2, 84, 1, false},                          // Lotus-123 (WK1) to TIFF (Mac): no pair
        {2, 14, 1, true},                           // both in the Lotus family
        {83, 84, 1, true},                          // TIFF (PC) to TIFF (Mac): same family, no pair needed
        {84, 83, 0, true},   {29, 31, 0, true},     // looked up from right to left: (31, 29) is a pair
        {29, 31, 1, true},                          // (29, 31) is a pair too
        {74, 13, 1, false},                         // Tab Text translates into nothing
        {74, 13, 0, true},                          // Excel (v1 WKS...) into Tab Text
        {21, 130, 1, true},                         // WordStar into Publish
        {21, 130, 0, false},                        // Publish translates into nothing
        {74, 13, 2, true},                          // any direction but 1 has the right side as source
        {93, 27, 1, true},                          // Print shares the translators of Text
        {0, 41, 1, false},                          // no format chosen
        {0, 0, 1, false},    {124, 124, 0, false},  // not in the catalogue
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << ", " << c.right << " direction " << c.direction);
        EXPECT_EQ(isTranslationOffered(c.left, c.right, c.direction), c.offered);
    }
}

TEST(TranslatorTable, PlainCopy) {
    struct Case {
        FormatId source;
        FormatId target;
        bool plain;
    };
    const Case cases[] = {
        {29, 29, true},                                                    // Word (PC) to Word (PC)
        {41, 93, true},                                                    // Text to Print, family 41
        {93, 41, true},  {83, 84, true},                                   // TIFF family
        {22, 94, true},                                                    // WriteNow family
        {1, 2, false},                                                     // inside the Lotus family is a translation
        {2, 1, false},   {11, 14, false}, {1, 1, false}, {29, 31, false},  // different families
        {51, 53, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target);
        EXPECT_EQ(isPlainCopy(c.source, c.target), c.plain);
    }
}

TEST(TranslatorTable, SourceIsTheLeftSideOnlyForDirectionOne) {
    const TransferFormats to_mac = source_and_target(29, 27, 1);
    EXPECT_EQ(to_mac.source, 29);
    EXPECT_EQ(to_mac.target, 27);
    const TransferFormats to_pc = source_and_target(29, 27, 0);
    EXPECT_EQ(to_pc.source, 27);
    EXPECT_EQ(to_pc.target, 29);
}

}  // namespace
}  // namespace cfy::xfer
