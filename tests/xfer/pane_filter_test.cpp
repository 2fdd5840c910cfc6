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

void expectPcCases(std::initializer_list<PcCase> cases) {
  for (const PcCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " name '" << c.name << "'");
    EXPECT_EQ(showsOnPcSide(false, c.name, c.format, false), c.shown);
  }
}

TEST(PcPaneFilter, IncludeListShowsOnlyItsExtensions) {
  expectPcCases({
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

TEST(PcPaneFilter, ExcludeListShowsEverythingElse) {
  expectPcCases({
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
  expectPcCases({
      {51, "SETUP.EXE", true},  // Binary: all
      {91, "DATA.FIX", false},  // Fixed: none
      {0, "SETUP.EXE", true},   // no format chosen
      {124, "SETUP.EXE", true},
  });
}

TEST(PcPaneFilter, ExtensionIsFoundAsTheDirectoryListingWritesIt) {
  expectPcCases({
      {25, "LETTER.RFT  ", true},         // padded with blanks
      {25, "LETTER.RFTX", false},         // four characters: not RFT
      {25, "A.RFTXYZ", false},            // cut at four: RFTX
      {25, "MY LETTER.RFT", false},       // a blank ends the base: no extension
      {25, "ABCDEFGHIJKL.RFT", true},     // a "." right after twelve characters counts
      {25, "ABCDEFGHIJKLM.RFT", false},   // the base scan stops at twelve
      {41, "ABCDEFGHIJKLM.EXE", true},
      {25, std::string_view("A.RFT\0.DOC", 10), true},  // nothing counts after a zero byte
  });
}

TEST(PcPaneFilter, FoldersMarkedNamesAndShowAllAreAlwaysListed) {
  EXPECT_TRUE(showsOnPcSide(true, "LETTER.DOC", 25, false));
  EXPECT_TRUE(showsOnPcSide(true, "SUB", 91, false));
  EXPECT_TRUE(showsOnPcSide(false, "LETTER.DOC", 25, true));
  EXPECT_TRUE(showsOnPcSide(false, "DATA.FIX", 91, true));
  expectPcCases({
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

void expectMacCases(std::initializer_list<MacCase> cases) {
  for (const MacCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " name '" << c.name << "' "
                                    << std::string(c.type.data(), 4) << "/"
                                    << std::string(c.creator.data(), 4));
    EXPECT_EQ(showsOnMacSide(false, c.name, c.type, c.creator, c.format, false), c.shown);
  }
}

TEST(MacPaneFilter, SinglePairListMatchesOnTypeAlone) {
  expectMacCases({
      {7, "Budget", macCode("TEXT"), macCode("ttxt"), true},  // MultiPlan Mac: TEXT/PLAN
      {7, "Budget", macCode("TEXT"), macCode("PLAN"), true},
      {7, "Budget", macCode("WDBN"), macCode("PLAN"), false},
      {102, "Manual", macCode("TEXT"), macCode("ttxt"), true},  // TEXT/Fram
      {94, "Note", macCode("nX^d"), macCode("ABCD"), false},     // all but nX^d/nX^n
      {94, "Note", macCode("TEXT"), macCode("ttxt"), true},
  });
}

TEST(MacPaneFilter, LongerListsMatchTypeAndCreator) {
  expectMacCases({
      {16, "Sheet", macCode("XLS "), macCode("XCEL"), true},  // Excel (Mac v2)
      {16, "Sheet", macCode("XLS "), macCode("ABCD"), false},
      {16, "Macro", macCode("XLM "), macCode("XCEL"), true},
      {16, "Sheet", macCode("XLSX"), macCode("XCEL"), false},
      {31, "Letter", macCode("WDBN"), macCode("WORD"), true},  // Word 3.0
      {31, "Letter", macCode("WDBN"), macCode("ABCD"), false},
      {39, "Letter", macCode("WDBN"), macCode("MSWD"), true},  // only the known Mac types
      {39, "Letter", macCode("WDBN"), macCode("ABCD"), false},
      {36, "Layout", macCode("ALB3"), macCode("ALD3"), false},  // all but PageMaker's
      {36, "Layout", macCode("TEXT"), macCode("ttxt"), true},
  });
}

TEST(MacPaneFilter, PairWithoutCreatorMatchesAnyCreator) {
  expectMacCases({
      {82, "Picture", macCode("PICT"), macCode("8BIM"), true},
      {82, "Picture", macCode("PICT"), kNoMacCode, true},
      {82, "Picture", macCode("TIFF"), macCode("8BIM"), false},
      {41, "Picture", macCode("PICT"), macCode("8BIM"), false},  // PICT/* is a known type
      {41, "Notes", macCode("TEXT"), macCode("ttxt"), true},
      {41, "Notes", macCode("TEXT"), macCode("FRBY"), false},
  });
}

TEST(MacPaneFilter, ApplicationsSystemFilesAndOwnProgramsAreAlwaysHidden) {
  expectMacCases({
      {51, "Editor", macCode("APPL"), macCode("ttxt"), false},
      {51, "Finder", macCode("FNDR"), macCode("MACS"), false},
      {51, "Viewer", macCode("visa"), macCode("ABCD"), false},
      {51, "Viewer", macCode("VISA"), macCode("ABCD"), false},
      {41, "Notes", macCode("TEXT"), macCode("NVPC"), false},
      {41, "Notes", macCode("TEXT"), macCode("NVtr"), false},
      {41, "Notes", macCode("TEXT"), macCode("NVTR"), true},  // exact bytes
      {0, "Editor", macCode("APPL"), macCode("ttxt"), false},
      {0, "Notes", macCode("TEXT"), macCode("ttxt"), true},
      {95, "Notes", macCode("TEXT"), macCode("ttxt"), false},  // SunWrite: none
  });
  EXPECT_TRUE(showsOnMacSide(false, "Editor", macCode("APPL"), macCode("ttxt"), 51, true));
  EXPECT_TRUE(showsOnMacSide(true, "Folder", macCode("APPL"), macCode("NVPC"), 95, false));
}

TEST(MacPaneFilter, AyfasListsOnlyItsAccountsFile) {
  expectMacCases({
      {62, "ACCTFILE.DBF", macCode("TEXT"), macCode("ttxt"), true},
      {62, "acctfile.dbf", macCode("DBF "), macCode("ABCD"), true},
      {62, "AcctFile.Dbf", kNoMacCode, kNoMacCode, true},
      {62, "ACCTFILE.DBF ", macCode("TEXT"), macCode("ttxt"), false},
      {62, "OTHER.DBF", macCode("TEXT"), macCode("ttxt"), false},
      {62, "ACCTFILE.DBF", macCode("APPL"), macCode("ttxt"), false},
  });
}

}  // namespace
}  // namespace cfy::xfer
