/*
 * Covers three steps of handling a document by format number: grouping formats into families,
 * choosing a conversion for a pair, and running that conversion on bytes. The plan from
 * plan_conversion is what translate works from, so the translator tests build one first. The last
 * test covers the Finder codes given to a file by its name or its format.
 */
#include "remote/formats.h"

#include "remote/mac_codes.h"
#include "remote/translator.h"
#include "tests/remote/support/pc_frames.h"

#include <gtest/gtest.h>

namespace cfyremote {
namespace {

using test::bytes_of;
using test::text_of;

TEST(Formats, FamiliesOfTheCatalogue) {
    EXPECT_EQ(format_family(41), 41);
    EXPECT_EQ(format_family(93), 41);  // Print
    EXPECT_EQ(format_family(5), 7);    // MultiPlan PC
    EXPECT_EQ(format_family(2), 1);    // Lotus WK1
    EXPECT_EQ(format_family(83), 84);  // TIFF PC
    // Zero is the answer for a number outside the catalogue, and it is passed through as itself.
    EXPECT_EQ(format_family(0), 0);
    EXPECT_EQ(format_family(4), 0);  // no such format
    EXPECT_EQ(format_family(131), 0);
}

TEST(Formats, WhatThisMacintoshDoesForEachPair) {
    struct Case {
        int src;
        int dst;
        Conversion conversion;
    };
    // Members of one family are usually copied, as 83 to 84, but the Lotus pair shows that a
    // shared family alone does not promise a copy. Direction matters too: 9 to 76 is a table
    // conversion, while 76 to 9 is unsupported.
    const Case cases[] = {
        {41, 112, Conversion::text_to_rtf}, {93, 112, Conversion::text_to_rtf}, {112, 41, Conversion::rtf_to_text},
        {112, 93, Conversion::rtf_to_text}, {9, 76, Conversion::table},         {71, 74, Conversion::table},
        {5, 76, Conversion::table},         {7, 74, Conversion::table},         {41, 41, Conversion::copy},
        {41, 93, Conversion::copy},         {29, 29, Conversion::copy},         {83, 84, Conversion::copy},
        {1, 2, Conversion::unsupported},    // the Lotus family translates, it does not copy
        {27, 41, Conversion::unsupported},  // a pair the PC offers that this Macintosh cannot do
        {9, 75, Conversion::unsupported},   {76, 9, Conversion::unsupported},   {0, 41, Conversion::unsupported},
        {41, 999, Conversion::unsupported},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plan_conversion(c.src, c.dst).conversion, c.conversion) << c.src << "->" << c.dst;
    EXPECT_EQ(plan_conversion(71, 74).table_source, TableSource::dbase);
    EXPECT_EQ(plan_conversion(71, 74).table_target, TableTarget::tab_text);
    EXPECT_EQ(plan_conversion(5, 76).table_source, TableSource::sylk);
}

TEST(Translator, LineEndsFollowTheTargetMachine) {
    const auto rtf = bytes_of("{\\rtf1 one\\par two}");
    const auto plan = plan_conversion(112, 41);
    // The same plan and source give CR LF or a bare CR according to target_on_mac.
    EXPECT_EQ(text_of(translate(plan, rtf, {.source_on_mac = true, .target_on_mac = false}).bytes), "one\r\ntwo");
    EXPECT_EQ(text_of(translate(plan, rtf, {.source_on_mac = false, .target_on_mac = true}).bytes), "one\rtwo");
}

TEST(Translator, ReportsDamagedAndOversizedDocuments) {
    EXPECT_EQ(translate(plan_conversion(112, 41), bytes_of("not rtf"), {}).failure, TranslateFailure::damaged_source);
    EXPECT_EQ(translate(plan_conversion(9, 76), bytes_of("TABLE"), {}).failure, TranslateFailure::damaged_source);
    // One byte above the limit is enough for a refusal.
    const std::vector<std::uint8_t> huge(k_max_translate_bytes + 1, 'x');
    EXPECT_EQ(translate(plan_conversion(41, 112), huge, {}).failure, TranslateFailure::too_large);
}

TEST(MacCodes, FromExtensionOrFormat) {
    EXPECT_EQ(codes_for_name("Notes.TXT"), (FinderCodes{fourcc("TEXT"), fourcc("ttxt")}));
    EXPECT_EQ(codes_for_name("sheet.slk"), (FinderCodes{fourcc("TEXT"), fourcc("PLAN")}));
    // What follows the dot is "TXT (RTF)", which is no known extension, so the codes are question
    // marks. A name that is only an extension, like .txt, gets them as well.
    EXPECT_EQ(codes_for_name("REPORT.TXT (RTF)"), (FinderCodes{fourcc("????"), fourcc("????")}));
    EXPECT_EQ(codes_for_name(".txt"), (FinderCodes{fourcc("????"), fourcc("????")}));
    EXPECT_EQ(codes_for_format(112), (FinderCodes{fourcc("TEXT"), fourcc("MSWD")}));
    EXPECT_EQ(codes_for_format(5), (FinderCodes{fourcc("TEXT"), fourcc("PLAN")}));
    // An unmapped format gives an empty result, not the question marks that a name gets.
    EXPECT_FALSE(codes_for_format(27));
}

}  // namespace
}  // namespace cfyremote
