#include "xfer/format_catalogue.h"

#include <algorithm>

namespace cfy::xfer {

namespace {

constexpr MacTypePair tc(const char (&type)[5], const char (&creator)[5]) {
  return {macCode(type), macCode(creator)};
}

// A pair written "TYPE/*": any creator matches.
constexpr MacTypePair anyCreator(const char (&type)[5]) { return {macCode(type), std::nullopt}; }

// How the catalogue rows spell the pane filters: "only X" sets the include
// flag with list X, "all but X" clears it; "all" is clear with no list and
// "none" is set with no list.
constexpr bool kOnly = true;
constexpr bool kAllBut = false;
constexpr bool kAll = false;
constexpr bool kNone = true;
constexpr std::span<const std::string_view> kNoPcList{};
constexpr std::span<const MacTypePair> kNoMacList{};

constexpr PcKind kDoc = PcKind::Document;
constexpr PcKind kTxt = PcKind::TextBased;
constexpr PcKind kMacBin = PcKind::MacBinary;

using Extensions1 = std::array<std::string_view, 1>;
using Extensions2 = std::array<std::string_view, 2>;
using Extensions3 = std::array<std::string_view, 3>;

constexpr Extensions2 kPcRftRf{"RFT", "RF"};
constexpr Extensions3 kPcXlsXlcXlm{"XLS", "XLC", "XLM"};
constexpr Extensions2 kPcWksWk1{"WKS", "WK1"};
constexpr Extensions1 kPcWk1{"WK1"};
constexpr Extensions2 kPcDocSty{"DOC", "STY"};
constexpr Extensions1 kPcDoc{"DOC"};
constexpr Extensions3 kPcSylSlkSk{"SYL", "SLK", "SK"};
constexpr Extensions2 kPcWrkWr1{"WRK", "WR1"};
constexpr Extensions1 kPcDbf{"DBF"};
constexpr Extensions1 kPcWps{"WPS"};
constexpr Extensions3 kPcPubPm3Pm4{"PUB", "PM3", "PM4"};
constexpr Extensions1 kPcWp{"WP"};
constexpr Extensions2 kPcCfyAny{"CFY", "ANY"};
constexpr Extensions1 kPcWpl{"WPL"};
constexpr Extensions1 kPcPic{"PIC"};
constexpr Extensions2 kPcPcxPcc{"PCX", "PCC"};
constexpr Extensions1 kPcTif{"TIF"};
constexpr Extensions1 kPcCgm{"CGM"};
constexpr Extensions1 kPcWpg{"WPG"};
constexpr Extensions1 kPcImg{"IMG"};
constexpr Extensions1 kPcGem{"GEM"};
constexpr Extensions1 kPcDxf{"DXF"};
constexpr Extensions2 kPcDocDox{"DOC", "DOX"};
constexpr Extensions1 kPcBmp{"BMP"};
constexpr Extensions1 kPcSam{"SAM"};

using Pairs1 = std::array<MacTypePair, 1>;
using Pairs2 = std::array<MacTypePair, 2>;
using Pairs3 = std::array<MacTypePair, 3>;

constexpr Pairs1 kMacTextXcel{tc("TEXT", "XCEL")};
constexpr Pairs3 kMacExcel2{tc("XLS ", "XCEL"), tc("XLC ", "XCEL"), tc("XLM ", "XCEL")};
constexpr Pairs1 kMacWordMaca{tc("WORD", "MACA")};
constexpr Pairs2 kMacWord{tc("WDBN", "MSWD"), tc("WDBN", "WORD")};
constexpr Pairs3 kMacWordSty{tc("WDBN", "MSWD"), tc("WDBN", "WORD"), tc("STY ", "????")};
constexpr Pairs1 kMacTextPlan{tc("TEXT", "PLAN")};
constexpr Pairs1 kMacNbi{tc("NBI ", "????")};
constexpr Pairs3 kMacPageMaker{tc("PUBF", "ALD2"), tc("ALB3", "ALD3"), tc("ALB4", "ALD4")};
constexpr Pairs2 kMacWp50{tc("WP50", "SSIW"), tc(".WP5", "WPC2")};
constexpr Pairs2 kMacWpMac1{tc("WPD0", "SSIW"), tc("WPDC", "SSIW")};
constexpr Pairs3 kMacWp42{tc("WPPC", "SSIW"), tc("WP42", "SSIW"), tc(".WP4", "WPC2")};
constexpr Pairs1 kMacAwss{tc("AWSS", "PSI2")};
constexpr Pairs1 kMacAwwp{tc("AWWP", "PSI2")};
constexpr Pairs1 kMacWriteNow{tc("nX^d", "nX^n")};
constexpr Pairs1 kMacPict{anyCreator("PICT")};
constexpr Pairs1 kMacTiff{anyCreator("TIFF")};
constexpr Pairs1 kMacMw2d{tc("MW2D", "MWII")};
constexpr Pairs1 kMacWpd1{tc("WPD1", "WPC2")};
constexpr Pairs1 kMacTextFram{tc("TEXT", "Fram")};
constexpr Pairs3 kMacExcel3{tc("XLS3", "XCEL"), tc("XLC3", "XCEL"), tc("XLM3", "XCEL")};
constexpr Pairs1 kMacAwdb{tc("AWDB", "PSI2")};

}  // namespace

constexpr std::array<std::string_view, 42> knownPcExtensions{
    "BAK", "BMP", "CGM", "COM", "DBF", "DBT", "DOX", "DXF", "EXE", "GEM", "ICO",
    "IMG", "LNK", "LIB", "MAP", "OBJ", "OVR", "OVL", "PIC", "PCC", "PCX", "PUB",
    "PM3", "PM4", "RFT", "RTF", "SYL", "SLK", "SYS", "STY", "TIF", "WKS", "WK1",
    "WPG", "WPL", "WPS", "WRK", "WR1", "XLS", "XLC", "XLM", "$$$"};

constexpr std::array<MacTypePair, 46> knownMacTypes{
    tc("CLIP", "MACS"), tc("1STD", "M1ST"), tc("BCOD", "DONN"), tc("BTXT", "DONN"),
    tc("CALC", "SOFD"), tc("NVZT", "TEMP"), tc("FACT", "NARU"), tc("GLOS", "WORD"),
    tc("ISAM", "FILE"), tc("JDBS", "JAZZ"), tc("JFRM", "JAZZ"), tc("JGRF", "JAZZ"),
    tc("JWKS", "JAZZ"), tc("JWPD", "JAZZ"), tc("MCBN", "CHRT"), tc("MCBN", "XCEL"),
    tc("XLPG", "XCEL"), tc("MFIL", "MEGA"), tc("MSBC", "MSBB"), tc("MSBD", "MSBB"),
    tc("MSBD", "MSBA"), tc("MSBP", "MSBA"), tc("PICB", "TELO"), tc("PFSF", "JANE"),
    tc("PNTG", "MPNT"), tc("TEXT", "FRBY"), tc("TEXT", "Fram"), tc("TEXT", "TANK"),
    tc("WDBN", "WORD"), tc("WDBN", "MSWD"), tc("WORD", "MACA"), tc("ALB3", "ALD3"),
    tc("ALB4", "ALD4"), tc("MW2D", "MWII"), tc("WPD0", "SSIW"), tc("WPDC", "SSIW"),
    tc("WPPC", "SSIW"), tc("WP42", "SSIW"), tc("WP50", "SSIW"), tc(".WP5", "WPC2"),
    tc("WPD1", "WPC2"), tc("AWSS", "PSI2"), tc("AWWP", "PSI2"), tc("nX^d", "nX^n"),
    anyCreator("PICT"), anyCreator("TIFF")};

constexpr std::array<MacCode, 6> hiddenMacTypes{
    macCode("APPL"), macCode("FNDR"), macCode("VISA"),
    macCode("visa"), macCode("NVZT"), macCode("ZSYS")};

constexpr std::array<MacCode, 11> hiddenMacCreators{
    macCode("NVZU"), macCode("NVPC"), macCode("NVDT"), macCode("NVAY"),
    macCode("NVDC"), macCode("NVTT"), macCode("NVVS"), macCode("NVOI"),
    macCode("NVDL"), macCode("NVtr"), macCode("NVIZ")};

// clang-format off
constexpr std::array<FormatInfo, kFormatCount> formatTable{{
    // id   display name               family kind     pcExt  shortName     PC side shows                Mac side shows
    {51,  "Binary",                    51,  kDoc,    "BIN", "Bin",        kAll,    kNoPcList,          kAll,    kNoMacList},
    {25,  "DCA (IBM Revisable)",       25,  kDoc,    "RFT", "RFT",        kOnly,   kPcRftRf,           kAllBut, knownMacTypes},
    {9,   "DIF",                       9,   kTxt,    "DIF", "Dif",        kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {13,  "Excel (v1 WKS...)",         13,  kDoc,    "EXL", "Excel",      kAllBut, knownPcExtensions,  kOnly,   kMacTextXcel},
    {14,  "Excel (v2 WKS...)",         1,   kDoc,    "XLS", "Excel2",     kAllBut, knownPcExtensions,  kOnly,   kMacTextXcel},
    {16,  "Excel (Mac v2)",            16,  kDoc,    "XLS", "ExcelMac",   kAllBut, knownPcExtensions,  kOnly,   kMacExcel2},
    {17,  "Excel (PC v2)",             17,  kDoc,    "XLS", "excelPC20",  kOnly,   kPcXlsXlcXlm,       kAll,    kNoMacList},
    {11,  "Lotus (WKS...)",            1,   kDoc,    "WKS", "WKS",        kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {1,   "Lotus-123 (WKS...)",        1,   kDoc,    "WKS", "WKS",        kOnly,   kPcWksWk1,          kAllBut, knownMacTypes},
    {2,   "Lotus-123 (WK1)",           1,   kDoc,    "WK1", "WK1",        kOnly,   kPcWk1,             kAllBut, knownMacTypes},
    {53,  "MacBinary",                 53,  kMacBin, "MAC", "MacBin",     kAll,    kNoPcList,          kAll,    kNoMacList},
    {27,  "MacWrite",                  27,  kDoc,    "MWT", "MacWt",      kAllBut, knownPcExtensions,  kOnly,   kMacWordMaca},
    {31,  "Word 3.0",                  31,  kDoc,    "MW3", "Word3",      kAllBut, knownPcExtensions,  kOnly,   kMacWord},
    {30,  "Word (for MS-DOS)",         30,  kDoc,    "DOC", "WordPc",     kAllBut, kPcDocSty,          kOnly,   kMacWordSty},
    {29,  "Word (PC)",                 29,  kDoc,    "DOC", "WordPc",     kOnly,   kPcDocSty,          kAllBut, knownMacTypes},
    {23,  "MultiMate",                 23,  kDoc,    "DOC", "MMate",      kOnly,   kPcDoc,             kAllBut, knownMacTypes},
    {7,   "MultiPlan Mac (SYLK)",      7,   kTxt,    "SYL", "SYLK",       kAllBut, knownPcExtensions,  kOnly,   kMacTextPlan},
    {5,   "MultiPlan PC (SYLK)",       7,   kTxt,    "SYL", "SYLK",       kOnly,   kPcSylSlkSk,        kAllBut, knownMacTypes},
    {61,  "NBI",                       61,  kDoc,    "NBI", "NBI",        kAllBut, knownPcExtensions,  kOnly,   kMacNbi},
    {3,   "Symphony (WRK...)",         1,   kDoc,    "WRK", "WRK",        kOnly,   kPcWrkWr1,          kAllBut, knownMacTypes},
    {41,  "Text",                      41,  kTxt,    "TXT", "Text",       kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {21,  "WordStar",                  21,  kDoc,    "WS",  "Ws",         kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {62,  "AYFAS (DBF)",               62,  kDoc,    "DBF", "EYFAS",      kOnly,   kPcDbf,             kAllBut, knownMacTypes},
    {63,  "Trial Balance (Text)",      63,  kTxt,    "TAB", "EY/TB",      kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {71,  "dBase (DBF)",               71,  kDoc,    "DBF", "dBase",      kOnly,   kPcDbf,             kAllBut, knownMacTypes},
    {74,  "Tab Text",                  74,  kTxt,    "TAB", "Tab Txt",    kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {75,  "Tab Values",                75,  kTxt,    "TSV", "Tab Val",    kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {76,  "Comma Values (CSV)",        76,  kTxt,    "CSV", "CSV",        kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {33,  "Wang VS WP",                33,  kDoc,    "WPS", "WPS",        kOnly,   kPcWps,             kAllBut, knownMacTypes},
    {36,  "PageMaker (PC)",            36,  kDoc,    "PUB", "PageMaker",  kOnly,   kPcPubPm3Pm4,       kAllBut, kMacPageMaker},
    {35,  "PageMaker (Mac)",           35,  kDoc,    "PM3", "PageMaker",  kAllBut, kPcPubPm3Pm4,       kOnly,   kMacPageMaker},
    {91,  "Fixed",                     91,  kDoc,    "FIX", "Fixed",      kNone,   kNoPcList,          kAll,    kNoMacList},
    {92,  "Variable",                  92,  kDoc,    "VAR", "Variable",   kNone,   kNoPcList,          kAll,    kNoMacList},
    {93,  "Print",                     41,  kTxt,    "PRT", "Print",      kAll,    kNoPcList,          kAll,    kNoMacList},
    {26,  "WordPerfect 5.0",           26,  kDoc,    "W50", "WP5.0",      kAllBut, knownPcExtensions,  kOnly,   kMacWp50},
    {34,  "Wang PC WP",                34,  kDoc,    "DOC", "WPC",        kOnly,   kPcDoc,             kAllBut, knownMacTypes},
    {37,  "Wang OIS WP",               33,  kDoc,    "WPS", "OIS",        kOnly,   kPcWps,             kAllBut, knownMacTypes},
    {38,  "OfficeWriter",              38,  kDoc,    "WP",  "OfficeWtr",  kOnly,   kPcWp,              kAllBut, knownMacTypes},
    {55,  "Print Capture",             55,  kDoc,    "CFY", "Capture",    kOnly,   kPcCfyAny,          kAllBut, knownMacTypes},
    {39,  "XYWrite III",               39,  kDoc,    "XY",  "XYWrt",      kAllBut, knownPcExtensions,  kOnly,   knownMacTypes},
    {40,  "WPS-Plus/VMS",              40,  kDoc,    "WPL", "WPL",        kOnly,   kPcWpl,             kAllBut, knownMacTypes},
    {15,  "Excel (SYLK)",              15,  kTxt,    "SLK", "Excel",      kAllBut, knownPcExtensions,  kOnly,   knownMacTypes},
    {28,  "WordPerfect Mac 1.0",       28,  kDoc,    "WPF", "WPfct1",     kAllBut, knownPcExtensions,  kOnly,   kMacWpMac1},
    {32,  "WordPerfect 4.2",           32,  kDoc,    "W42", "WP4.2",      kAllBut, knownPcExtensions,  kOnly,   kMacWp42},
    {8,   "Works SS (Mac)",            8,   kDoc,    "WKS", "Works",      kAllBut, kPcWksWk1,          kOnly,   kMacAwss},
    {20,  "Works WP (Mac)",            20,  kDoc,    "WPS", "Works",      kAllBut, kPcWps,             kOnly,   kMacAwwp},
    {22,  "WriteNow (Mac)",            22,  kDoc,    "WN",  "WtNow",      kAllBut, knownPcExtensions,  kOnly,   kMacWriteNow},
    {80,  "Lotus (PIC)",               80,  kDoc,    "PIC", "Lotus",      kOnly,   kPcPic,             kAllBut, knownMacTypes},
    {81,  "PC Paintbrush (PCX)",       81,  kDoc,    "PCX", "Paint",      kOnly,   kPcPcxPcc,          kAllBut, knownMacTypes},
    {82,  "PICT",                      82,  kDoc,    "PCT", "PICT",       kAllBut, knownPcExtensions,  kOnly,   kMacPict},
    {83,  "TIFF (PC)",                 84,  kDoc,    "TIF", "Tiff",       kOnly,   kPcTif,             kAllBut, knownMacTypes},
    {84,  "TIFF (Mac)",                84,  kDoc,    "TIF", "Tiff",       kAllBut, knownPcExtensions,  kOnly,   kMacTiff},
    {94,  "WriteNow (NeXT)",           22,  kDoc,    "WN",  "WtNow",      kAllBut, knownPcExtensions,  kAllBut, kMacWriteNow},
    {95,  "SunWrite",                  95,  kDoc,    "SWT", "SunWt",      kAll,    kNoPcList,          kNone,   kNoMacList},
    {96,  "EPS",                       96,  kTxt,    "EPS", "EPS",        kAll,    kNoPcList,          kAll,    kNoMacList},
    {97,  "PostScript",                97,  kTxt,    "PS",  "PostSc",     kAll,    kNoPcList,          kAll,    kNoMacList},
    {56,  "MacWrite II",               56,  kDoc,    "MW2", "MwII",       kAll,    kNoPcList,          kOnly,   kMacMw2d},
    {54,  "Works WP (PC)",             54,  kDoc,    "WPS", "Works",      kOnly,   kPcWps,             kAllBut, knownMacTypes},
    {85,  "Harvard Graphics (CGM)",    85,  kDoc,    "CGM", "Harvard",    kOnly,   kPcCgm,             kAllBut, knownMacTypes},
    {86,  "Lotus Freelance (CGM)",     86,  kDoc,    "CGM", "CGM",        kOnly,   kPcCgm,             kAllBut, knownMacTypes},
    {87,  "WordPerfect (WPG)",         87,  kDoc,    "WPG", "WPG",        kOnly,   kPcWpg,             kAllBut, knownMacTypes},
    {88,  "Ventura Publisher (IMG)",   88,  kDoc,    "IMG", "IMG",        kOnly,   kPcImg,             kAllBut, knownMacTypes},
    {89,  "Ventura Publisher (GEM)",   89,  kDoc,    "GEM", "GEM",        kOnly,   kPcGem,             kAllBut, knownMacTypes},
    {90,  "AutoCAD (DXF)",             90,  kDoc,    "DXF", "DXF",        kOnly,   kPcDxf,             kAllBut, knownMacTypes},
    {42,  "WordPerfect 5.1",           42,  kDoc,    "W51", "WP5.1",      kAllBut, knownPcExtensions,  kOnly,   kMacWp50},
    {57,  "Word 4.0",                  57,  kDoc,    "MW4", "Word4",      kAllBut, knownPcExtensions,  kOnly,   kMacWord},
    {43,  "Wang VS WP Plus",           43,  kDoc,    "WPP", "WP+",        kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {45,  "Wang WIIS",                 45,  kDoc,    "WIS", "WIIS",       kAll,    kNoPcList,          kAll,    kNoMacList},
    {98,  "WordPerfect Mac 2.0",       98,  kDoc,    "WPF", "WPfct2",     kAllBut, knownPcExtensions,  kOnly,   kMacWpd1},
    {101, "Word for Windows",          101, kDoc,    "DOC", "WinWord",    kOnly,   kPcDoc,             kAllBut, knownMacTypes},
    {24,  "MultiMate 4.0",             24,  kDoc,    "DOX", "MMate4",     kOnly,   kPcDocDox,          kAllBut, knownMacTypes},
    {102, "FrameMaker (MIF 2.0)",      102, kDoc,    "MIF", "MIF2.0",     kAllBut, knownPcExtensions,  kOnly,   kMacTextFram},
    {104, "Windows Bitmap (BMP)",      104, kDoc,    "BMP", "BMP",        kOnly,   kPcBmp,             kAllBut, knownMacTypes},
    {103, "FrameMaker (MIF 3.0)",      103, kDoc,    "MIF", "MIF3.0",     kAllBut, knownPcExtensions,  kOnly,   kMacTextFram},
    {105, "Professional Write",        105, kDoc,    "PWT", "ProWt",      kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {112, "Rich Text (RTF)",           112, kDoc,    "RTF", "RTF",        kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {110, "Ami Professional",          110, kDoc,    "SAM", "Ami",        kOnly,   kPcSam,             kAllBut, knownMacTypes},
    {107, "Excel (Mac v3)",            107, kDoc,    "XLS", "Excel3",     kAllBut, kPcXlsXlcXlm,       kOnly,   kMacExcel3},
    {108, "Excel (PC v3)",             108, kDoc,    "XLS", "ExcelPC3",   kOnly,   kPcXlsXlcXlm,       kAll,    kNoMacList},
    {114, "Works DB (Mac)",            114, kDoc,    "WDB", "Works",      kAllBut, knownPcExtensions,  kOnly,   kMacAwdb},
    {115, "Works DB (PC)",             115, kDoc,    "WDB", "WorksPC",    kOnly,   knownPcExtensions,  kAllBut, knownMacTypes},
    {120, "Apple Works WP GS",         120, kDoc,    "AWG", "AWorks GS",  kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {121, "Apple Works WP 2.0",        121, kDoc,    "AW2", "AWorks WP2", kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {122, "Apple Works WP 3.0",        122, kDoc,    "AW3", "AWorks WP3", kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {123, "Apple Works DB",            123, kDoc,    "AWD", "AWorks DB",  kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {125, "Apple Works SS",            125, kDoc,    "AWS", "AWorks SS",  kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
    {130, "Publish",                   130, kDoc,    "PUB", "Publ",       kAllBut, knownPcExtensions,  kAllBut, knownMacTypes},
}};

constexpr std::array<NewMacFileCodes, 30> newMacFileCodes{{
    {27,  macCode("WORD"), macCode("MACA")},
    {56,  macCode("MW2D"), macCode("MWII")},
    {31,  macCode("WDBN"), macCode("MSWD")},
    {57,  macCode("WDBN"), macCode("MSWD")},
    {30,  macCode("WDBN"), macCode("MSWD")},
    {22,  macCode("nX^d"), macCode("nX^n")},
    {94,  macCode("nX^d"), macCode("nX^n")},
    {20,  macCode("AWWP"), macCode("PSI2")},
    {8,   macCode("AWSS"), macCode("PSI2")},
    {114, macCode("AWDB"), macCode("PSI2")},
    {32,  macCode("WPPC"), macCode("SSIW")},
    {26,  macCode("WP50"), macCode("SSIW")},
    {42,  macCode("WP50"), macCode("SSIW")},
    {28,  macCode("WPD0"), macCode("SSIW")},
    {98,  macCode("WPD1"), macCode("WPC2")},
    {33,  macCode("WPS "), macCode("????")},
    {43,  macCode("WP+ "), macCode("????")},
    {37,  macCode("WOIS"), macCode("????")},
    {45,  macCode("WIIS"), macCode("????")},
    {95,  macCode("SunW"), macCode("????")},
    {35,  macCode("ALB3"), macCode("ALD3")},
    {84,  macCode("TIFF"), macCode("????")},
    {82,  macCode("PICT"), macCode("????")},
    {7,   macCode("TEXT"), macCode("PLAN")},
    {5,   macCode("TEXT"), macCode("PLAN")},
    {13,  macCode("TEXT"), macCode("XCEL")},
    {14,  macCode("TEXT"), macCode("XCEL")},
    {16,  macCode("XLS "), macCode("XCEL")},
    {102, macCode("TEXT"), macCode("Fram")},
    {103, macCode("TEXT"), macCode("Fram")},
}};

constexpr std::array<MacCodesByExtension, 9> macCodesByExtension{{
    {30,  "STY", macCode("STY "), macCode("????")},
    {31,  "STY", macCode("STY "), macCode("????")},
    {16,  "XLC", macCode("XLC "), macCode("XCEL")},
    {16,  "XLM", macCode("XLM "), macCode("XCEL")},
    {35,  "PUB", macCode("PUBF"), macCode("ALD2")},
    {35,  "PM3", macCode("ALB3"), macCode("ALD3")},
    {35,  "PM4", macCode("ALB4"), macCode("ALD4")},
    {107, "XLC", macCode("XLC3"), macCode("XCEL")},
    {107, "XLM", macCode("XLM3"), macCode("XCEL")},
}};

constexpr std::array<PcExtensionByMacCodes, 8> pcExtensionsByMacCodes{{
    {macCode("ALB4"), macCode("ALD4"), "PM4"},
    {macCode("ALB3"), macCode("ALD3"), "PM3"},
    {macCode("PUBF"), macCode("ALD2"), "PUB"},
    {macCode("XLC "), macCode("XCEL"), "XLC"},
    {macCode("XLM "), macCode("XCEL"), "XLM"},
    {macCode("XLC3"), macCode("XCEL"), "XLC"},
    {macCode("XLM3"), macCode("XCEL"), "XLM"},
    {macCode("STY "), macCode("????"), "STY"},
}};

constexpr std::array<FormatId, 45> pcFormats{
    1,  3,  5,  9,  17, 21, 23, 24, 25,  26,  29,  32,  36,  38,  39,
    41, 42, 51, 53, 54, 55, 71, 74, 75,  76,  80,  81,  83,  85,  86,
    87, 88, 89, 90, 96, 97, 101, 102, 104, 103, 105, 108, 110, 112, 115};

constexpr std::array<FormatId, 36> macFormats{
    7,  8,  9,  11, 13, 14, 16, 20, 22, 26, 27, 28, 30,  31,  32,  35,  41,  42,
    51, 53, 56, 57, 71, 74, 75, 76, 82, 84, 96, 97, 98, 102, 103, 107, 112, 114};

constexpr std::array<FormatId, 37> macFormatsS7{
    7,  8,  9,  11, 13, 14, 16, 20, 22, 26, 27, 28, 30,  31,  32,  35,  41,  42,
    51, 53, 56, 57, 71, 74, 75, 76, 82, 84, 96, 97, 98, 102, 103, 107, 112, 114, 130};

constexpr std::array<FormatId, 65> allFormats{
    1,  3,  5,  7,  8,  9,  11, 13, 14, 16, 17,  20,  21,  22,  23,  24,  25,
    26, 27, 28, 29, 30, 31, 32, 35, 36, 38, 39,  41,  42,  51,  53,  54,  55,
    56, 57, 71, 74, 75, 76, 80, 81, 82, 83, 84,  85,  86,  87,  88,  89,  90,
    96, 97, 98, 101, 102, 104, 103, 105, 107, 108, 110, 112, 114, 115};
// clang-format on

namespace {

constexpr const FormatInfo* findIn(const std::array<FormatInfo, kFormatCount>& table,
                                   FormatId id) {
  for (const FormatInfo& info : table) {
    if (info.id == id) {
      return &info;
    }
  }
  return nullptr;
}

constexpr bool idsAreUniqueAndInRange() {
  for (std::size_t i = 0; i < formatTable.size(); ++i) {
    if (formatTable[i].id < 1 || formatTable[i].id > 130) {
      return false;
    }
    for (std::size_t j = i + 1; j < formatTable.size(); ++j) {
      if (formatTable[i].id == formatTable[j].id) {
        return false;
      }
    }
  }
  return true;
}

// Every family is a catalogue format that is its own family.
constexpr bool familiesAreRoots() {
  for (const FormatInfo& info : formatTable) {
    const FormatInfo* root = findIn(formatTable, info.family);
    if (root == nullptr || root->family != root->id) {
      return false;
    }
  }
  return true;
}

constexpr bool namesFitTheirColumns() {
  for (const FormatInfo& info : formatTable) {
    if (info.displayName.empty() || info.displayName.size() > 30 ||
        info.pcExtension.size() > 3 || info.shortName.size() > 10) {
      return false;
    }
  }
  return true;
}

constexpr bool allInCatalogue(std::span<const FormatId> ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (findIn(formatTable, ids[i]) == nullptr) {
      return false;
    }
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      if (ids[i] == ids[j]) {
        return false;
      }
    }
  }
  return true;
}

constexpr bool contains(std::span<const FormatId> ids, FormatId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// allFormats is exactly the union of the two sides' lists.
constexpr bool allFormatsIsTheUnion() {
  for (FormatId id : allFormats) {
    if (!contains(pcFormats, id) && !contains(macFormats, id)) {
      return false;
    }
  }
  for (FormatId id : pcFormats) {
    if (!contains(allFormats, id)) {
      return false;
    }
  }
  for (FormatId id : macFormats) {
    if (!contains(allFormats, id)) {
      return false;
    }
  }
  return true;
}

constexpr bool s7AddsOnlyPublish() {
  for (FormatId id : macFormats) {
    if (!contains(macFormatsS7, id)) {
      return false;
    }
  }
  return contains(macFormatsS7, 130) && !contains(macFormats, 130);
}

constexpr bool newFileCodesAreForCatalogueFormats() {
  for (std::size_t i = 0; i < newMacFileCodes.size(); ++i) {
    if (findIn(formatTable, newMacFileCodes[i].format) == nullptr) {
      return false;
    }
    for (std::size_t j = i + 1; j < newMacFileCodes.size(); ++j) {
      if (newMacFileCodes[i].format == newMacFileCodes[j].format) {
        return false;
      }
    }
  }
  return true;
}

static_assert(idsAreUniqueAndInRange(), "format ids must be unique, 1 to 130");
static_assert(familiesAreRoots(), "a family must be a format that is its own family");
static_assert(namesFitTheirColumns(), "a name is longer than its column");
static_assert(allInCatalogue(pcFormats) && allInCatalogue(macFormats) &&
                  allInCatalogue(macFormatsS7) && allInCatalogue(allFormats),
              "offered lists hold catalogue formats, each once");
static_assert(allFormatsIsTheUnion(), "allFormats must be the union of both sides");
static_assert(s7AddsOnlyPublish(), "the System 7 list is the Macintosh list plus Publish");
static_assert(newFileCodesAreForCatalogueFormats(), "new-file codes: one row per format");

}  // namespace

const FormatInfo* findFormat(FormatId id) { return findIn(formatTable, id); }

std::size_t formatIndex(FormatId id) {
  const FormatInfo* info = findFormat(id);
  return info == nullptr ? kFormatCount : static_cast<std::size_t>(info - formatTable.data());
}

FormatId formatFamily(FormatId id) {
  const FormatInfo* info = findFormat(id);
  return info == nullptr ? kNoFormat : info->family;
}

PcKind formatPcKind(FormatId id) {
  const FormatInfo* info = findFormat(id);
  return info == nullptr ? PcKind::Document : info->pcKind;
}

std::string_view formatName(FormatId id) {
  const FormatInfo* info = findFormat(id);
  return info == nullptr ? std::string_view{} : info->displayName.substr(0, 30);
}

std::string_view pcExtensionOf(FormatId id) {
  const FormatInfo* info = findFormat(id);
  return info == nullptr ? std::string_view{} : info->pcExtension;
}

std::string_view shortNameOf(FormatId id) {
  const FormatInfo* info = findFormat(id);
  return info == nullptr ? std::string_view{} : info->shortName;
}

bool isOffered(std::span<const FormatId> offered, FormatId id) {
  return id != kNoFormat && contains(offered, id);
}

std::span<const FormatId> leftOfferedFormats(bool allFormatsLeft) {
  if (allFormatsLeft) {
    return allFormats;
  }
  return pcFormats;
}

std::span<const FormatId> rightOfferedFormats(bool allFormatsRight, bool pcToPcMode,
                                              bool remoteS7) {
  if (allFormatsRight) {
    return allFormats;
  }
  if (pcToPcMode) {
    return pcFormats;
  }
  if (remoteS7) {
    return macFormatsS7;
  }
  return macFormats;
}

}  // namespace cfy::xfer
