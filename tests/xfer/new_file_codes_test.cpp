#include "xfer/new_file_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace cfy::xfer {
namespace {

std::string text(const MacCode& code) { return {code.data(), code.size()}; }

TEST(NewFileCodes, MacintoshTypeAndCreator) {
  struct Case {
    FormatId format;
    std::string_view sourceName;
    MacCode type;
    MacCode creator;
  };
  const Case cases[] = {
      {35, "LAYOUT.PM4", macCode("ALB4"), macCode("ALD4")},  // PageMaker (Mac)
      {35, "LAYOUT", macCode("ALB3"), macCode("ALD3")},
      {35, "layout.pub", macCode("PUBF"), macCode("ALD2")},
      {35, "OLD.COPY.PM4", macCode("ALB4"), macCode("ALD4")},  // the last "." counts
      {35, "LAYOUT.PM4.TXT", macCode("ALB3"), macCode("ALD3")},
      {107, "BUDGET.XLS", kNoMacCode, kNoMacCode},  // Excel (Mac v3)
      {107, "BUDGET.xlc", macCode("XLC3"), macCode("XCEL")},
      {16, "MACRO.xlm", macCode("XLM "), macCode("XCEL")},  // Excel (Mac v2)
      {16, "CHART.XLC", macCode("XLC "), macCode("XCEL")},
      {16, "SHEET.XLS", macCode("XLS "), macCode("XCEL")},
      {30, "NORMAL.STY", macCode("STY "), macCode("????")},
      {31, "normal.sty", macCode("STY "), macCode("????")},
      {31, "REPORT.DOC", macCode("WDBN"), macCode("MSWD")},
      {57, "NORMAL.STY", macCode("WDBN"), macCode("MSWD")},
      {27, "REPORT.DOC", macCode("WORD"), macCode("MACA")},
      {33, "MEMO", macCode("WPS "), macCode("????")},
      {82, "CHART.PIC", macCode("PICT"), macCode("????")},
      {41, "README.TXT", kNoMacCode, kNoMacCode},
      {0, "LAYOUT.PM4", kNoMacCode, kNoMacCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.sourceName);
    const MacFileCodes codes = macCodesFor(c.format, c.sourceName);
    EXPECT_EQ(text(codes.type), text(c.type));
    EXPECT_EQ(text(codes.creator), text(c.creator));
  }
}

TEST(NewFileCodes, PcExtension) {
  struct Case {
    FormatId format;
    MacCode type;
    MacCode creator;
    std::string_view extension;
  };
  const Case cases[] = {
      {36, macCode("ALB4"), macCode("ALD4"), "PM4"},  // PageMaker 4 stays PM4, not PUB
      {36, macCode("ALB3"), macCode("ALD3"), "PM3"},
      {36, macCode("TEXT"), macCode("ttxt"), "PUB"},
      {17, macCode("XLC "), macCode("XCEL"), "XLC"},
      {17, macCode("XLM3"), macCode("XCEL"), "XLM"},
      {17, macCode("XLC "), macCode("ABCD"), "XLS"},
      {29, macCode("STY "), macCode("????"), "STY"},
      {29, kNoMacCode, kNoMacCode, "DOC"},
      {21, macCode("WORD"), macCode("MACA"), "WS"},
      {0, kNoMacCode, kNoMacCode, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << text(c.type) << "/" << text(c.creator));
    EXPECT_EQ(newPcExtension(c.format, c.type, c.creator), c.extension);
  }
}

}  // namespace
}  // namespace cfy::xfer
