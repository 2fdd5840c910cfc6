/*
 * Checks which directory entries each pane lists for a chosen format. The PC side goes by the
 * extension in the name, the Macintosh side by type and creator, and for format 62 by name too.
 * The case tables run through two helpers that leave the folder and show-all flags false; tests
 * that need one of those flags call the filter directly.
 */
#include "xfer/pane_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace cfy::xfer {
namespace {

struct PcCase {
    FormatId format;
    std::string_view name;
    bool shown;
};

void expect_pc_cases(std::initializer_list<PcCase> cases) {
    for (const PcCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " name '" << c.name << "'");
        EXPECT_EQ(showsOnPcSide(false, c.name, c.format, false), c.shown);
    }
}

// A name without an extension matches nothing on an include list, so LETTER is hidden under format
// 25. Letter case is ignored.
TEST(PcPaneFilter, IncludeListShowsOnlyItsExtensions) {
    expect_pc_cases({
        {25, "LETTER.RFT", true},  // DCA
        {25, "LETTER.RF", true},
        {25, "letter.rft", true},
        {25, "LETTER.DOC", false},
        {25, "LETTER", false},
        {5, "BUDGET.SK", true},  // MultiPlan PC
        {24, "MEMO.DOX", true},  // MultiMate 4.0
        {24, "MEMO.DOC", true},
        {24, "MEMO.TXT", false},
    });
}

// Here a match hides the file, so a name without an extension, such as README, is shown.
TEST(PcPaneFilter, ExcludeListShowsEverythingElse) {
    expect_pc_cases({
        {41, "README", true},  // Text: all but the known PC extensions
        {41, "NOTES.TXT", true},
        {41, "SETUP.EXE", false},
        {41, "setup.exe", false},
        {41, "EDIT.$$$", false},
        {41, "LETTER.RFT", false},
        {30, "REPORT.DOC", false},  // Word (for MS-DOS): all but DOC, STY
        {30, "NORMAL.STY", false},
        {30, "REPORT.TXT", true},
    });
}

TEST(PcPaneFilter, FormatsWithoutAList) {
    expect_pc_cases({
        {51, "SETUP.EXE", true},  // Binary: all
        {91, "DATA.FIX", false},  // Fixed: none
        {0, "SETUP.EXE", true},   // no format chosen
        {124, "SETUP.EXE", true},
    });
}

TEST(PcPaneFilter, ExtensionIsFoundAsTheDirectoryListingWritesIt) {
    // The base of "ABCDEFGHIJKLM.RFT" has thirteen characters, so the scan ends before the "." and
    // finds no extension. That hides the file under the include list of 25 but shows the EXE under
    // the exclude list of 41. The explicit length of 10 keeps the zero byte and ".DOC" inside the
    // view; a view made from the literal alone would end at the zero.
    expect_pc_cases({
        {25, "LETTER.RFT  ", true},        // padded with blanks
        {25, "LETTER.RFTX", false},        // four characters: not RFT
        {25, "A.RFTXYZ", false},           // cut at four: RFTX
        {25, "MY LETTER.RFT", false},      // a blank ends the base: no extension
        {25, "ABCDEFGHIJKL.RFT", true},    // a "." right after twelve characters counts
        {25, "ABCDEFGHIJKLM.RFT", false},  // the base scan stops at twelve
        {41, "ABCDEFGHIJKLM.EXE", true},
        {25, std::string_view("A.RFT\0.DOC", 10), true},  // nothing counts after a zero byte
    });
}

TEST(PcPaneFilter, FoldersMarkedNamesAndShowAllAreAlwaysListed) {
    // Each call sets one flag, folder or show-all, for a name that its format would hide without
    // it.
    EXPECT_TRUE(showsOnPcSide(true, "LETTER.DOC", 25, false));
    EXPECT_TRUE(showsOnPcSide(true, "SUB", 91, false));
    EXPECT_TRUE(showsOnPcSide(false, "LETTER.DOC", 25, true));
    EXPECT_TRUE(showsOnPcSide(false, "DATA.FIX", 91, true));
    // The folder flag is false here, so the mark at the start of the name is what gets the row
    // listed, even under 91, which shows no plain file.
    expect_pc_cases({
        {25, "[SUB]", true},
        {91, "<DRIVE>", true},
    });
}

struct MacCase {
    FormatId format;
    std::string_view name;
    MacCode type;
    MacCode creator;
    bool shown;
};

void expect_mac_cases(std::initializer_list<MacCase> cases) {
    for (const MacCase& c : cases) {
        // The codes are printed by length, four bytes each, so blanks inside them stay visible in
        // a failure message.
        SCOPED_TRACE(testing::Message() << "format " << c.format << " name '" << c.name << "' "
                                        << std::string(c.type.data(), 4) << "/" << std::string(c.creator.data(), 4));
        EXPECT_EQ(showsOnMacSide(false, c.name, c.type, c.creator, c.format, false), c.shown);
    }
}

// With one pair on the list the creator is not compared: TEXT/ttxt passes for TEXT/PLAN. The same
// holds for an exclude list, where nX^d is hidden under 94 even with creator ABCD.
TEST(MacPaneFilter, SinglePairListMatchesOnTypeAlone) {
    expect_mac_cases({
        {7, "Budget", mac_code("TEXT"), mac_code("ttxt"), true},  // MultiPlan Mac: TEXT/PLAN
        {7, "Budget", mac_code("TEXT"), mac_code("PLAN"), true},
        {7, "Budget", mac_code("WDBN"), mac_code("PLAN"), false},
        {102, "Manual", mac_code("TEXT"), mac_code("ttxt"), true},  // TEXT/Fram
        {94, "Note", mac_code("nX^d"), mac_code("ABCD"), false},    // all but nX^d/nX^n
        {94, "Note", mac_code("TEXT"), mac_code("ttxt"), true},
    });
}

// Here the creator must match too, so "XLS " with ABCD is hidden. All four bytes of the type
// count, and XLSX is not taken for "XLS ".
TEST(MacPaneFilter, LongerListsMatchTypeAndCreator) {
    expect_mac_cases({
        {16, "Sheet", mac_code("XLS "), mac_code("XCEL"), true},  // Excel (Mac v2)
        {16, "Sheet", mac_code("XLS "), mac_code("ABCD"), false},
        {16, "Macro", mac_code("XLM "), mac_code("XCEL"), true},
        {16, "Sheet", mac_code("XLSX"), mac_code("XCEL"), false},
        {31, "Letter", mac_code("WDBN"), mac_code("WORD"), true},  // Word 3.0
        {31, "Letter", mac_code("WDBN"), mac_code("ABCD"), false},
        {39, "Letter", mac_code("WDBN"), mac_code("MSWD"), true},  // only the known Mac types
        {39, "Letter", mac_code("WDBN"), mac_code("ABCD"), false},
        {36, "Layout", mac_code("ALB3"), mac_code("ALD3"), false},  // all but PageMaker's
        {36, "Layout", mac_code("TEXT"), mac_code("ttxt"), true},
    });
}

// An entry without a creator is decided by type alone, even for a file that has no codes. The
// exclude list of 41 uses such an entry for PICT, while TEXT is hidden there with creator FRBY but
// not with ttxt.
TEST(MacPaneFilter, PairWithoutCreatorMatchesAnyCreator) {
    expect_mac_cases({
        {82, "Picture", mac_code("PICT"), mac_code("8BIM"), true},
        {82, "Picture", mac_code("PICT"), k_no_mac_code, true},
        {82, "Picture", mac_code("TIFF"), mac_code("8BIM"), false},
        {41, "Picture", mac_code("PICT"), mac_code("8BIM"), false},  // PICT/* is a known type
        {41, "Notes", mac_code("TEXT"), mac_code("ttxt"), true},
        {41, "Notes", mac_code("TEXT"), mac_code("FRBY"), false},
    });
}

// These refusals apply even with format 0, under which an ordinary TEXT/ttxt file is listed.
TEST(MacPaneFilter, ApplicationsSystemFilesAndOwnProgramsAreAlwaysHidden) {
    expect_mac_cases({
        {51, "Editor", mac_code("APPL"), mac_code("ttxt"), false},
        {51, "Finder", mac_code("FNDR"), mac_code("MACS"), false},
        {51, "Viewer", mac_code("visa"), mac_code("ABCD"), false},
        {51, "Viewer", mac_code("VISA"), mac_code("ABCD"), false},
        {41, "Notes", mac_code("TEXT"), mac_code("NVPC"), false},
        {41, "Notes", mac_code("TEXT"), mac_code("NVtr"), false},
        {41, "Notes", mac_code("TEXT"), mac_code("NVTR"), true},  // exact bytes
        {0, "Editor", mac_code("APPL"), mac_code("ttxt"), false},
        {0, "Notes", mac_code("TEXT"), mac_code("ttxt"), true},
        {95, "Notes", mac_code("TEXT"), mac_code("ttxt"), false},  // SunWrite: none
    });
    // Show-all overrides the refusal of APPL, and the folder flag overrides both codes as well as
    // format 95, which lists no files.
    EXPECT_TRUE(showsOnMacSide(false, "Editor", mac_code("APPL"), mac_code("ttxt"), 51, true));
    EXPECT_TRUE(showsOnMacSide(true, "Folder", mac_code("APPL"), mac_code("NVPC"), 95, false));
}

// The whole name is compared, ignoring case, so a trailing blank already makes it a different
// file. Type and creator need not match anything, but an APPL file is still refused.
TEST(MacPaneFilter, AyfasListsOnlyItsAccountsFile) {
    expect_mac_cases({
        {62, "ACCTFILE.DBF", mac_code("TEXT"), mac_code("ttxt"), true},
        {62, "acctfile.dbf", mac_code("DBF "), mac_code("ABCD"), true},
        {62, "AcctFile.Dbf", k_no_mac_code, k_no_mac_code, true},
        {62, "ACCTFILE.DBF ", mac_code("TEXT"), mac_code("ttxt"), false},
        {62, "OTHER.DBF", mac_code("TEXT"), mac_code("ttxt"), false},
        {62, "ACCTFILE.DBF", mac_code("APPL"), mac_code("ttxt"), false},
    });
}

}  // namespace
}  // namespace cfy::xfer
