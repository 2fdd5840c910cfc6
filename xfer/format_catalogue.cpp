/*
 * Keeps the catalogue of document formats as constant tables and answers look-ups in it by format
 * id. Rows of formatTable hold spans onto the extension and type/creator lists defined above it,
 * while the offered lists and the codes for new Macintosh files name formats by id. Look-ups of a
 * row's fields go through find_format and turn an unknown id into a neutral value. Compile-time
 * checks between the tables and the look-ups stop the build when ids, families, name widths or
 * offered lists disagree, so adding a format can mean edits in several tables at once.
 */
#include "xfer/format_catalogue.h"

#include <algorithm>

namespace cfy::xfer {

namespace {

constexpr MacTypePair tc(const char (&type)[5], const char (&creator)[5]) {
    return {mac_code(type), mac_code(creator)};
}

// A pair written "TYPE/*": any creator matches.
constexpr MacTypePair any_creator(const char (&type)[5]) { return {mac_code(type), std::nullopt}; }

// How the catalogue rows spell the pane filters: "only X" sets the include
// flag with list X, "all but X" clears it; "all" is clear with no list and
// "none" is set with no list.
constexpr bool k_only = true;
constexpr bool k_all_but = false;
// k_all has the same value as k_all_but, and k_none the same as k_only; what tells them apart is
// the empty list beside them. Hiding nothing shows all files, and showing only the files of an
// empty list shows none. SunWrite, for example, shows all PC files and no Macintosh files. Always
// pair these two with k_no_pc_list or k_no_mac_list.
constexpr bool k_all = false;
constexpr bool k_none = true;
constexpr std::span<const std::string_view> k_no_pc_list{};
constexpr std::span<const MacTypePair> k_no_mac_list{};

constexpr PcKind k_doc = PcKind::Document;
constexpr PcKind k_txt = PcKind::TextBased;
constexpr PcKind k_mac_bin = PcKind::MacBinary;

using Extensions1 = std::array<std::string_view, 1>;
using Extensions2 = std::array<std::string_view, 2>;
using Extensions3 = std::array<std::string_view, 3>;

// Rows of formatTable refer to these arrays through spans and do not copy them, so the arrays need
// static storage. The number in the alias must match the names listed: too many names fail to
// compile, but too few leave a blank entry at the end without an error.
constexpr Extensions2 k_pc_rft_rf{"RFT", "RF"};
// Shared by rows 17 and 108, which show only these extensions, and by row 107, which hides them.
// An added extension therefore appears on the PC side of the first two and disappears from the
// third.
constexpr Extensions3 k_pc_xls_xlc_xlm{"XLS", "XLC", "XLM"};
constexpr Extensions2 k_pc_wks_wk1{"WKS", "WK1"};
constexpr Extensions1 k_pc_wk1{"WK1"};
// Used with opposite flags: row 29 shows only DOC and STY files, row 30 hides exactly these.
constexpr Extensions2 k_pc_doc_sty{"DOC", "STY"};
constexpr Extensions1 k_pc_doc{"DOC"};
constexpr Extensions3 k_pc_syl_slk_sk{"SYL", "SLK", "SK"};
constexpr Extensions2 k_pc_wrk_wr1{"WRK", "WR1"};
constexpr Extensions1 k_pc_dbf{"DBF"};
// Rows 33, 37 and 54 show only WPS files, while row 20 hides them, so a change here reaches four
// formats.
constexpr Extensions1 k_pc_wps{"WPS"};
constexpr Extensions3 k_pc_pub_pm3_pm4{"PUB", "PM3", "PM4"};
constexpr Extensions1 k_pc_wp{"WP"};
constexpr Extensions2 k_pc_cfy_any{"CFY", "ANY"};
constexpr Extensions1 k_pc_wpl{"WPL"};
constexpr Extensions1 k_pc_pic{"PIC"};
constexpr Extensions2 k_pc_pcx_pcc{"PCX", "PCC"};
constexpr Extensions1 k_pc_tif{"TIF"};
constexpr Extensions1 k_pc_cgm{"CGM"};
constexpr Extensions1 k_pc_wpg{"WPG"};
constexpr Extensions1 k_pc_img{"IMG"};
constexpr Extensions1 k_pc_gem{"GEM"};
constexpr Extensions1 k_pc_dxf{"DXF"};
constexpr Extensions2 k_pc_doc_dox{"DOC", "DOX"};
constexpr Extensions1 k_pc_bmp{"BMP"};
constexpr Extensions1 k_pc_sam{"SAM"};

using Pairs1 = std::array<MacTypePair, 1>;
using Pairs2 = std::array<MacTypePair, 2>;
using Pairs3 = std::array<MacTypePair, 3>;

// These lists follow the same rules as the extension arrays above: rows hold spans onto them, and
// the number in the alias must match the pairs given. A pair left out becomes a blank type with no
// creator.
constexpr Pairs1 k_mac_text_xcel{tc("TEXT", "XCEL")};
constexpr Pairs3 k_mac_excel2{tc("XLS ", "XCEL"), tc("XLC ", "XCEL"), tc("XLM ", "XCEL")};
constexpr Pairs1 k_mac_word_maca{tc("WORD", "MACA")};
constexpr Pairs2 k_mac_word{tc("WDBN", "MSWD"), tc("WDBN", "WORD")};
// The pairs of k_mac_word plus the style sheet pair, for row 30 alone. Rows 31 and 57 use
// k_mac_word, so a new Word document pair has to go into both lists.
constexpr Pairs3 k_mac_word_sty{tc("WDBN", "MSWD"), tc("WDBN", "WORD"), tc("STY ", "????")};
constexpr Pairs1 k_mac_text_plan{tc("TEXT", "PLAN")};
constexpr Pairs1 k_mac_nbi{tc("NBI ", "????")};
// One pair for each of three file versions, with type and creator changing together. Row 35 shows
// only these files and row 36 hides them.
constexpr Pairs3 k_mac_page_maker{tc("PUBF", "ALD2"), tc("ALB3", "ALD3"), tc("ALB4", "ALD4")};
constexpr Pairs2 k_mac_wp50{tc("WP50", "SSIW"), tc(".WP5", "WPC2")};
constexpr Pairs2 k_mac_wp_mac1{tc("WPD0", "SSIW"), tc("WPDC", "SSIW")};
constexpr Pairs3 k_mac_wp42{tc("WPPC", "SSIW"), tc("WP42", "SSIW"), tc(".WP4", "WPC2")};
constexpr Pairs1 k_mac_awss{tc("AWSS", "PSI2")};
constexpr Pairs1 k_mac_awwp{tc("AWWP", "PSI2")};
constexpr Pairs1 k_mac_write_now{tc("nX^d", "nX^n")};
constexpr Pairs1 k_mac_pict{any_creator("PICT")};
constexpr Pairs1 k_mac_tiff{any_creator("TIFF")};
constexpr Pairs1 k_mac_mw2d{tc("MW2D", "MWII")};
constexpr Pairs1 k_mac_wpd1{tc("WPD1", "WPC2")};
constexpr Pairs1 k_mac_text_fram{tc("TEXT", "Fram")};
// Same creator as in k_mac_excel2; only the fourth character of the type, 3 instead of a blank,
// keeps the two versions apart. The blank in those codes is therefore significant.
constexpr Pairs3 k_mac_excel3{tc("XLS3", "XCEL"), tc("XLC3", "XCEL"), tc("XLM3", "XCEL")};
constexpr Pairs1 k_mac_awdb{tc("AWDB", "PSI2")};

}  // namespace

// A constexpr variable at namespace scope would normally have internal linkage. The extern
// declaration in the header, included above, is what makes this table and the others it declares
// visible to other source files. DOC is not in the list, so a DOC file stays visible under the
// filters that hide these extensions, such as the one for Text.
constexpr std::array<std::string_view, 42> knownPcExtensions{
    "BAK", "BMP", "CGM", "COM", "DBF", "DBT", "DOX", "DXF", "EXE", "GEM", "ICO", "IMG", "LNK", "LIB",
    "MAP", "OBJ", "OVR", "OVL", "PIC", "PCC", "PCX", "PUB", "PM3", "PM4", "RFT", "RTF", "SYL", "SLK",
    "SYS", "STY", "TIF", "WKS", "WK1", "WPG", "WPL", "WPS", "WRK", "WR1", "XLS", "XLC", "XLM", "$$$"};

// Entries are pairs, so a type is covered only together with the creators given for it. TEXT is
// listed with FRBY, Fram and TANK; a TEXT file with creator XCEL matches no entry and is not
// hidden by this list. PICT and TIFF are covered for any creator.
constexpr std::array<MacTypePair, 46> knownMacTypes{
    tc("CLIP", "MACS"), tc("1STD", "M1ST"), tc("BCOD", "DONN"), tc("BTXT", "DONN"), tc("CALC", "SOFD"),
    tc("NVZT", "TEMP"), tc("FACT", "NARU"), tc("GLOS", "WORD"), tc("ISAM", "FILE"), tc("JDBS", "JAZZ"),
    tc("JFRM", "JAZZ"), tc("JGRF", "JAZZ"), tc("JWKS", "JAZZ"), tc("JWPD", "JAZZ"), tc("MCBN", "CHRT"),
    tc("MCBN", "XCEL"), tc("XLPG", "XCEL"), tc("MFIL", "MEGA"), tc("MSBC", "MSBB"), tc("MSBD", "MSBB"),
    tc("MSBD", "MSBA"), tc("MSBP", "MSBA"), tc("PICB", "TELO"), tc("PFSF", "JANE"), tc("PNTG", "MPNT"),
    tc("TEXT", "FRBY"), tc("TEXT", "Fram"), tc("TEXT", "TANK"), tc("WDBN", "WORD"), tc("WDBN", "MSWD"),
    tc("WORD", "MACA"), tc("ALB3", "ALD3"), tc("ALB4", "ALD4"), tc("MW2D", "MWII"), tc("WPD0", "SSIW"),
    tc("WPDC", "SSIW"), tc("WPPC", "SSIW"), tc("WP42", "SSIW"), tc("WP50", "SSIW"), tc(".WP5", "WPC2"),
    tc("WPD1", "WPC2"), tc("AWSS", "PSI2"), tc("AWWP", "PSI2"), tc("nX^d", "nX^n"), any_creator("PICT"),
    any_creator("TIFF")};

// Listed by type without a creator, unlike the pairs above: NVZT stands in knownMacTypes only with
// creator TEMP, but here the creator plays no part. VISA and visa are two separate codes, since
// Macintosh type codes distinguish letter case.
constexpr std::array<MacCode, 6> hidden_mac_types{mac_code("APPL"), mac_code("FNDR"), mac_code("VISA"),
                                                  mac_code("visa"), mac_code("NVZT"), mac_code("ZSYS")};

// Creators without a type, so one entry covers whatever file types a program writes. Letter case
// counts here too, as in NVtr. A new entry needs the count raised both here and in the header.
constexpr std::array<MacCode, 11> hiddenMacCreators{
    mac_code("NVZU"), mac_code("NVPC"), mac_code("NVDT"), mac_code("NVAY"), mac_code("NVDC"), mac_code("NVTT"),
    mac_code("NVVS"), mac_code("NVOI"), mac_code("NVDL"), mac_code("NVtr"), mac_code("NVIZ")};

// clang-format off
constexpr std::array<FormatInfo, k_format_count> formatTable{{
    // id   display name               family kind     pcExt  shortName     PC side shows                Mac side shows
    {51,  "Binary",                    51,  k_doc,    "BIN", "Bin",        k_all,    k_no_pc_list,          k_all,    k_no_mac_list},
    {25,  "DCA (IBM Revisable)",       25,  k_doc,    "RFT", "RFT",        k_only,   k_pc_rft_rf,           k_all_but, knownMacTypes},
    {9,   "DIF",                       9,   k_txt,    "DIF", "Dif",        k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {13,  "Excel (v1 WKS...)",         13,  k_doc,    "EXL", "Excel",      k_all_but, knownPcExtensions,  k_only,   k_mac_text_xcel},
    {14,  "Excel (v2 WKS...)",         1,   k_doc,    "XLS", "Excel2",     k_all_but, knownPcExtensions,  k_only,   k_mac_text_xcel},
    {16,  "Excel (Mac v2)",            16,  k_doc,    "XLS", "ExcelMac",   k_all_but, knownPcExtensions,  k_only,   k_mac_excel2},
    {17,  "Excel (PC v2)",             17,  k_doc,    "XLS", "excelPC20",  k_only,   k_pc_xls_xlc_xlm,       k_all,    k_no_mac_list},
    {11,  "Lotus (WKS...)",            1,   k_doc,    "WKS", "WKS",        k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {1,   "Lotus-123 (WKS...)",        1,   k_doc,    "WKS", "WKS",        k_only,   k_pc_wks_wk1,          k_all_but, knownMacTypes},
    {2,   "Lotus-123 (WK1)",           1,   k_doc,    "WK1", "WK1",        k_only,   k_pc_wk1,             k_all_but, knownMacTypes},
    {53,  "MacBinary",                 53,  k_mac_bin, "MAC", "MacBin",     k_all,    k_no_pc_list,          k_all,    k_no_mac_list},
    {27,  "MacWrite",                  27,  k_doc,    "MWT", "MacWt",      k_all_but, knownPcExtensions,  k_only,   k_mac_word_maca},
    {31,  "Word 3.0",                  31,  k_doc,    "MW3", "Word3",      k_all_but, knownPcExtensions,  k_only,   k_mac_word},
    {30,  "Word (for MS-DOS)",         30,  k_doc,    "DOC", "WordPc",     k_all_but, k_pc_doc_sty,          k_only,   k_mac_word_sty},
    {29,  "Word (PC)",                 29,  k_doc,    "DOC", "WordPc",     k_only,   k_pc_doc_sty,          k_all_but, knownMacTypes},
    {23,  "MultiMate",                 23,  k_doc,    "DOC", "MMate",      k_only,   k_pc_doc,             k_all_but, knownMacTypes},
    {7,   "MultiPlan Mac (SYLK)",      7,   k_txt,    "SYL", "SYLK",       k_all_but, knownPcExtensions,  k_only,   k_mac_text_plan},
    {5,   "MultiPlan PC (SYLK)",       7,   k_txt,    "SYL", "SYLK",       k_only,   k_pc_syl_slk_sk,        k_all_but, knownMacTypes},
    {61,  "NBI",                       61,  k_doc,    "NBI", "NBI",        k_all_but, knownPcExtensions,  k_only,   k_mac_nbi},
    {3,   "Symphony (WRK...)",         1,   k_doc,    "WRK", "WRK",        k_only,   k_pc_wrk_wr1,          k_all_but, knownMacTypes},
    {41,  "Text",                      41,  k_txt,    "TXT", "Text",       k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {21,  "WordStar",                  21,  k_doc,    "WS",  "Ws",         k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {62,  "AYFAS (DBF)",               62,  k_doc,    "DBF", "EYFAS",      k_only,   k_pc_dbf,             k_all_but, knownMacTypes},
    {63,  "Trial Balance (Text)",      63,  k_txt,    "TAB", "EY/TB",      k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {71,  "dBase (DBF)",               71,  k_doc,    "DBF", "dBase",      k_only,   k_pc_dbf,             k_all_but, knownMacTypes},
    {74,  "Tab Text",                  74,  k_txt,    "TAB", "Tab Txt",    k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {75,  "Tab Values",                75,  k_txt,    "TSV", "Tab Val",    k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {76,  "Comma Values (CSV)",        76,  k_txt,    "CSV", "CSV",        k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {33,  "Wang VS WP",                33,  k_doc,    "WPS", "WPS",        k_only,   k_pc_wps,             k_all_but, knownMacTypes},
    {36,  "PageMaker (PC)",            36,  k_doc,    "PUB", "PageMaker",  k_only,   k_pc_pub_pm3_pm4,       k_all_but, k_mac_page_maker},
    {35,  "PageMaker (Mac)",           35,  k_doc,    "PM3", "PageMaker",  k_all_but, k_pc_pub_pm3_pm4,       k_only,   k_mac_page_maker},
    {91,  "Fixed",                     91,  k_doc,    "FIX", "Fixed",      k_none,   k_no_pc_list,          k_all,    k_no_mac_list},
    {92,  "Variable",                  92,  k_doc,    "VAR", "Variable",   k_none,   k_no_pc_list,          k_all,    k_no_mac_list},
    {93,  "Print",                     41,  k_txt,    "PRT", "Print",      k_all,    k_no_pc_list,          k_all,    k_no_mac_list},
    {26,  "WordPerfect 5.0",           26,  k_doc,    "W50", "WP5.0",      k_all_but, knownPcExtensions,  k_only,   k_mac_wp50},
    {34,  "Wang PC WP",                34,  k_doc,    "DOC", "WPC",        k_only,   k_pc_doc,             k_all_but, knownMacTypes},
    {37,  "Wang OIS WP",               33,  k_doc,    "WPS", "OIS",        k_only,   k_pc_wps,             k_all_but, knownMacTypes},
    {38,  "OfficeWriter",              38,  k_doc,    "WP",  "OfficeWtr",  k_only,   k_pc_wp,              k_all_but, knownMacTypes},
    {55,  "Print Capture",             55,  k_doc,    "CFY", "Capture",    k_only,   k_pc_cfy_any,          k_all_but, knownMacTypes},
    {39,  "XYWrite III",               39,  k_doc,    "XY",  "XYWrt",      k_all_but, knownPcExtensions,  k_only,   knownMacTypes},
    {40,  "WPS-Plus/VMS",              40,  k_doc,    "WPL", "WPL",        k_only,   k_pc_wpl,             k_all_but, knownMacTypes},
    {15,  "Excel (SYLK)",              15,  k_txt,    "SLK", "Excel",      k_all_but, knownPcExtensions,  k_only,   knownMacTypes},
    {28,  "WordPerfect Mac 1.0",       28,  k_doc,    "WPF", "WPfct1",     k_all_but, knownPcExtensions,  k_only,   k_mac_wp_mac1},
    {32,  "WordPerfect 4.2",           32,  k_doc,    "W42", "WP4.2",      k_all_but, knownPcExtensions,  k_only,   k_mac_wp42},
    {8,   "Works SS (Mac)",            8,   k_doc,    "WKS", "Works",      k_all_but, k_pc_wks_wk1,          k_only,   k_mac_awss},
    {20,  "Works WP (Mac)",            20,  k_doc,    "WPS", "Works",      k_all_but, k_pc_wps,             k_only,   k_mac_awwp},
    {22,  "WriteNow (Mac)",            22,  k_doc,    "WN",  "WtNow",      k_all_but, knownPcExtensions,  k_only,   k_mac_write_now},
    {80,  "Lotus (PIC)",               80,  k_doc,    "PIC", "Lotus",      k_only,   k_pc_pic,             k_all_but, knownMacTypes},
    {81,  "PC Paintbrush (PCX)",       81,  k_doc,    "PCX", "Paint",      k_only,   k_pc_pcx_pcc,          k_all_but, knownMacTypes},
    {82,  "PICT",                      82,  k_doc,    "PCT", "PICT",       k_all_but, knownPcExtensions,  k_only,   k_mac_pict},
    {83,  "TIFF (PC)",                 84,  k_doc,    "TIF", "Tiff",       k_only,   k_pc_tif,             k_all_but, knownMacTypes},
    {84,  "TIFF (Mac)",                84,  k_doc,    "TIF", "Tiff",       k_all_but, knownPcExtensions,  k_only,   k_mac_tiff},
    {94,  "WriteNow (NeXT)",           22,  k_doc,    "WN",  "WtNow",      k_all_but, knownPcExtensions,  k_all_but, k_mac_write_now},
    {95,  "SunWrite",                  95,  k_doc,    "SWT", "SunWt",      k_all,    k_no_pc_list,          k_none,   k_no_mac_list},
    {96,  "EPS",                       96,  k_txt,    "EPS", "EPS",        k_all,    k_no_pc_list,          k_all,    k_no_mac_list},
    {97,  "PostScript",                97,  k_txt,    "PS",  "PostSc",     k_all,    k_no_pc_list,          k_all,    k_no_mac_list},
    {56,  "MacWrite II",               56,  k_doc,    "MW2", "MwII",       k_all,    k_no_pc_list,          k_only,   k_mac_mw2d},
    {54,  "Works WP (PC)",             54,  k_doc,    "WPS", "Works",      k_only,   k_pc_wps,             k_all_but, knownMacTypes},
    {85,  "Harvard Graphics (CGM)",    85,  k_doc,    "CGM", "Harvard",    k_only,   k_pc_cgm,             k_all_but, knownMacTypes},
    {86,  "Lotus Freelance (CGM)",     86,  k_doc,    "CGM", "CGM",        k_only,   k_pc_cgm,             k_all_but, knownMacTypes},
    {87,  "WordPerfect (WPG)",         87,  k_doc,    "WPG", "WPG",        k_only,   k_pc_wpg,             k_all_but, knownMacTypes},
    {88,  "Ventura Publisher (IMG)",   88,  k_doc,    "IMG", "IMG",        k_only,   k_pc_img,             k_all_but, knownMacTypes},
    {89,  "Ventura Publisher (GEM)",   89,  k_doc,    "GEM", "GEM",        k_only,   k_pc_gem,             k_all_but, knownMacTypes},
    {90,  "AutoCAD (DXF)",             90,  k_doc,    "DXF", "DXF",        k_only,   k_pc_dxf,             k_all_but, knownMacTypes},
    {42,  "WordPerfect 5.1",           42,  k_doc,    "W51", "WP5.1",      k_all_but, knownPcExtensions,  k_only,   k_mac_wp50},
    {57,  "Word 4.0",                  57,  k_doc,    "MW4", "Word4",      k_all_but, knownPcExtensions,  k_only,   k_mac_word},
    {43,  "Wang VS WP Plus",           43,  k_doc,    "WPP", "WP+",        k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {45,  "Wang WIIS",                 45,  k_doc,    "WIS", "WIIS",       k_all,    k_no_pc_list,          k_all,    k_no_mac_list},
    {98,  "WordPerfect Mac 2.0",       98,  k_doc,    "WPF", "WPfct2",     k_all_but, knownPcExtensions,  k_only,   k_mac_wpd1},
    {101, "Word for Windows",          101, k_doc,    "DOC", "WinWord",    k_only,   k_pc_doc,             k_all_but, knownMacTypes},
    {24,  "MultiMate 4.0",             24,  k_doc,    "DOX", "MMate4",     k_only,   k_pc_doc_dox,          k_all_but, knownMacTypes},
    {102, "FrameMaker (MIF 2.0)",      102, k_doc,    "MIF", "MIF2.0",     k_all_but, knownPcExtensions,  k_only,   k_mac_text_fram},
    {104, "Windows Bitmap (BMP)",      104, k_doc,    "BMP", "BMP",        k_only,   k_pc_bmp,             k_all_but, knownMacTypes},
    {103, "FrameMaker (MIF 3.0)",      103, k_doc,    "MIF", "MIF3.0",     k_all_but, knownPcExtensions,  k_only,   k_mac_text_fram},
    {105, "Professional Write",        105, k_doc,    "PWT", "ProWt",      k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {112, "Rich Text (RTF)",           112, k_doc,    "RTF", "RTF",        k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {110, "Ami Professional",          110, k_doc,    "SAM", "Ami",        k_only,   k_pc_sam,             k_all_but, knownMacTypes},
    {107, "Excel (Mac v3)",            107, k_doc,    "XLS", "Excel3",     k_all_but, k_pc_xls_xlc_xlm,       k_only,   k_mac_excel3},
    {108, "Excel (PC v3)",             108, k_doc,    "XLS", "ExcelPC3",   k_only,   k_pc_xls_xlc_xlm,       k_all,    k_no_mac_list},
    {114, "Works DB (Mac)",            114, k_doc,    "WDB", "Works",      k_all_but, knownPcExtensions,  k_only,   k_mac_awdb},
    {115, "Works DB (PC)",             115, k_doc,    "WDB", "WorksPC",    k_only,   knownPcExtensions,  k_all_but, knownMacTypes},
    {120, "Apple Works WP GS",         120, k_doc,    "AWG", "AWorks GS",  k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {121, "Apple Works WP 2.0",        121, k_doc,    "AW2", "AWorks WP2", k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {122, "Apple Works WP 3.0",        122, k_doc,    "AW3", "AWorks WP3", k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {123, "Apple Works DB",            123, k_doc,    "AWD", "AWorks DB",  k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {125, "Apple Works SS",            125, k_doc,    "AWS", "AWorks SS",  k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
    {130, "Publish",                   130, k_doc,    "PUB", "Publ",       k_all_but, knownPcExtensions,  k_all_but, knownMacTypes},
}};

// At most one row per format, which a static_assert below enforces. Not every format has a row,
// Text (41) for instance, so a search here must allow for a miss. Codes may repeat: formats 30, 31
// and 57 all give WDBN and MSWD, so the codes of a file do not lead back to a single format.
constexpr std::array<NewMacFileCodes, 30> newMacFileCodes{{
    {27,  mac_code("WORD"), mac_code("MACA")},
    {56,  mac_code("MW2D"), mac_code("MWII")},
    {31,  mac_code("WDBN"), mac_code("MSWD")},
    {57,  mac_code("WDBN"), mac_code("MSWD")},
    {30,  mac_code("WDBN"), mac_code("MSWD")},
    {22,  mac_code("nX^d"), mac_code("nX^n")},
    {94,  mac_code("nX^d"), mac_code("nX^n")},
    {20,  mac_code("AWWP"), mac_code("PSI2")},
    {8,   mac_code("AWSS"), mac_code("PSI2")},
    {114, mac_code("AWDB"), mac_code("PSI2")},
    {32,  mac_code("WPPC"), mac_code("SSIW")},
    {26,  mac_code("WP50"), mac_code("SSIW")},
    {42,  mac_code("WP50"), mac_code("SSIW")},
    {28,  mac_code("WPD0"), mac_code("SSIW")},
    {98,  mac_code("WPD1"), mac_code("WPC2")},
    {33,  mac_code("WPS "), mac_code("????")},
    {43,  mac_code("WP+ "), mac_code("????")},
    {37,  mac_code("WOIS"), mac_code("????")},
    {45,  mac_code("WIIS"), mac_code("????")},
    {95,  mac_code("SunW"), mac_code("????")},
    {35,  mac_code("ALB3"), mac_code("ALD3")},
    {84,  mac_code("TIFF"), mac_code("????")},
    {82,  mac_code("PICT"), mac_code("????")},
    {7,   mac_code("TEXT"), mac_code("PLAN")},
    {5,   mac_code("TEXT"), mac_code("PLAN")},
    {13,  mac_code("TEXT"), mac_code("XCEL")},
    {14,  mac_code("TEXT"), mac_code("XCEL")},
    {16,  mac_code("XLS "), mac_code("XCEL")},
    {102, mac_code("TEXT"), mac_code("Fram")},
    {103, mac_code("TEXT"), mac_code("Fram")},
}};

// Rows are matched on format and extension together. For target 16, a source name ending in XLC
// gives type "XLC " instead of the "XLS " from newMacFileCodes, while one ending in XLS fits no
// row and keeps the default. No format and extension pair occurs twice at present, so the order of
// rows does not yet matter. The static_asserts do not read this table; keep its format ids to
// catalogue rows by hand.
constexpr std::array<MacCodesByExtension, 9> mac_codes_by_extension{{
    {30,  "STY", mac_code("STY "), mac_code("????")},
    {31,  "STY", mac_code("STY "), mac_code("????")},
    {16,  "XLC", mac_code("XLC "), mac_code("XCEL")},
    {16,  "XLM", mac_code("XLM "), mac_code("XCEL")},
    {35,  "PUB", mac_code("PUBF"), mac_code("ALD2")},
    {35,  "PM3", mac_code("ALB3"), mac_code("ALD3")},
    {35,  "PM4", mac_code("ALB4"), mac_code("ALD4")},
    {107, "XLC", mac_code("XLC3"), mac_code("XCEL")},
    {107, "XLM", mac_code("XLM3"), mac_code("XCEL")},
}};

// Rows carry no format, so only the source file's codes select one. A source of ALB4 and ALD4 sent
// as format 36 gets PM4 instead of that format's own PUB. Both "XLC " and "XLC3" give XLC, so the
// extension no longer tells the Excel version. Type and creator must both fit.
constexpr std::array<PcExtensionByMacCodes, 8> pc_extensions_by_mac_codes{{
    {mac_code("ALB4"), mac_code("ALD4"), "PM4"},
    {mac_code("ALB3"), mac_code("ALD3"), "PM3"},
    {mac_code("PUBF"), mac_code("ALD2"), "PUB"},
    {mac_code("XLC "), mac_code("XCEL"), "XLC"},
    {mac_code("XLM "), mac_code("XCEL"), "XLM"},
    {mac_code("XLC3"), mac_code("XCEL"), "XLC"},
    {mac_code("XLM3"), mac_code("XCEL"), "XLM"},
    {mac_code("STY "), mac_code("????"), "STY"},
}};

// Not fully sorted: 104 stands before 103, as it does in formatTable. Searches must therefore stay
// linear. Some catalogue rows, such as 2, are in no offered list, yet the look-ups by id still
// find them.
constexpr std::array<FormatId, 45> pcFormats{
    1,  3,  5,  9,  17, 21, 23, 24, 25,  26,  29,  32,  36,  38,  39,
    41, 42, 51, 53, 54, 55, 71, 74, 75,  76,  80,  81,  83,  85,  86,
    87, 88, 89, 90, 96, 97, 101, 102, 104, 103, 105, 108, 110, 112, 115};

// Some programs have separate rows for the two sides: Word for the PC is 29 in pcFormats and 30
// here, PageMaker is 36 there and 35 here, TIFF 83 there and 84 here. Formats such as Text (41)
// use one id on both sides.
constexpr std::array<FormatId, 36> macFormats{
    7,  8,  9,  11, 13, 14, 16, 20, 22, 26, 27, 28, 30,  31,  32,  35,  41,  42,
    51, 53, 56, 57, 71, 74, 75, 76, 82, 84, 96, 97, 98, 102, 103, 107, 112, 114};

// Written out in full, not derived from macFormats. A format added to macFormats must be added
// here and to allFormats as well, with the counts raised here and in the header, or the build
// stops.
constexpr std::array<FormatId, 37> macFormatsS7{
    7,  8,  9,  11, 13, 14, 16, 20, 22, 26, 27, 28, 30,  31,  32,  35,  41,  42,
    51, 53, 56, 57, 71, 74, 75, 76, 82, 84, 96, 97, 98, 102, 103, 107, 112, 114, 130};

// Must hold each id of pcFormats and macFormats once. The two lists share 16 ids, so the count is
// 45 + 36 - 16 = 65.
constexpr std::array<FormatId, 65> allFormats{
    1,  3,  5,  7,  8,  9,  11, 13, 14, 16, 17,  20,  21,  22,  23,  24,  25,
    26, 27, 28, 29, 30, 31, 32, 35, 36, 38, 39,  41,  42,  51,  53,  54,  55,
    56, 57, 71, 74, 75, 76, 80, 81, 82, 83, 84,  85,  86,  87,  88,  89,  90,
    96, 97, 98, 101, 102, 104, 103, 105, 107, 108, 110, 112, 114, 115};
// clang-format on

namespace {

// Scans the rows in order, which suits a table sorted by position and not by id. Being constexpr,
// it serves both the checks below and find_format at run time. The table has to come in by
// reference: the result points into it, and formatIndex subtracts the table's start from that
// pointer.
constexpr const FormatInfo* find_in(const std::array<FormatInfo, k_format_count>& table, FormatId id) {
    for (const FormatInfo& info : table) {
        if (info.id == id) {
            return &info;
        }
    }
    // Reached for k_no_format as well as for other ids without a row, so callers must test the
    // result before reading it.
    return nullptr;
}

// The upper bound is the highest id now in use, 130 for Publish; a format with a higher id needs
// the bound and the assertion text changed. Unique ids matter because find_in stops at the first
// match, which would make a second row with the same id unreachable.
constexpr bool ids_are_unique_and_in_range() {
    for (std::size_t i = 0; i < formatTable.size(); ++i) {
        if (formatTable[i].id < 1 || formatTable[i].id > 130) {
            return false;
        }
        // Starting at i + 1 keeps a row from being compared with itself and tests each pair once,
        // 87 * 86 / 2 = 3741 comparisons, all at compile time.
        for (std::size_t j = i + 1; j < formatTable.size(); ++j) {
            if (formatTable[i].id == formatTable[j].id) {
                return false;
            }
        }
    }
    return true;
}

// Every family is a catalogue format that is its own family.
constexpr bool families_are_roots() {
    // Row 14 has family 1, and row 1 has family 1, so it passes. Had row 14 named 11 instead, the
    // check would fail, because row 11 itself belongs to family 1. One step thus always reaches
    // the root, and formatFamily need not follow a chain.
    for (const FormatInfo& info : formatTable) {
        const FormatInfo* root = find_in(formatTable, info.family);
        if (root == nullptr || root->family != root->id) {
            return false;
        }
    }
    return true;
}

// Limits are 30 characters for the display name, 3 for the extension and 10 for the short name;
// "AWorks WP2" uses all 10. Only the display name is required to be non-empty.
constexpr bool names_fit_their_columns() {
    for (const FormatInfo& info : formatTable) {
        if (info.display_name.empty() || info.display_name.size() > 30 || info.pcExtension.size() > 3 ||
            info.shortName.size() > 10) {
            return false;
        }
    }
    return true;
}

// Also rejects an id that is listed twice, which the name does not say. An empty list passes.
constexpr bool all_in_catalogue(std::span<const FormatId> ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (find_in(formatTable, ids[i]) == nullptr) {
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

// A linear search, since the lists are not all in ascending order. It is used by the checks here
// and by isOffered at run time.
constexpr bool contains(std::span<const FormatId> ids, FormatId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// allFormats is exactly the union of the two sides' lists.
constexpr bool all_formats_is_the_union() {
    // First direction: allFormats has nothing that neither side offers.
    for (FormatId id : allFormats) {
        if (!contains(pcFormats, id) && !contains(macFormats, id)) {
            return false;
        }
    }
    // Other direction, here and in the next loop: nothing offered on a side is left out. The
    // System 7 list takes no part in this check.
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

// Looks only for the ids of macFormats and for 130, not for further additions. The counts close
// that gap: 37 distinct ids, of which 36 come from macFormats and one is 130, leave no room for
// another.
constexpr bool s7_adds_only_publish() {
    for (FormatId id : macFormats) {
        if (!contains(macFormatsS7, id)) {
            return false;
        }
    }
    return contains(macFormatsS7, 130) && !contains(macFormats, 130);
}

// Each row must name a catalogue format, and no format may have two rows, since a search by format
// would then depend on row order. The type and creator values are not checked.
constexpr bool new_file_codes_are_for_catalogue_formats() {
    for (std::size_t i = 0; i < newMacFileCodes.size(); ++i) {
        if (find_in(formatTable, newMacFileCodes[i].format) == nullptr) {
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

// These checks cost nothing at run time, but they need the tables to stay constexpr and to stand
// above this point, together with the functions called. A table that is merely const with a
// run-time initialiser would not compile here.
static_assert(ids_are_unique_and_in_range(), "format ids must be unique, 1 to 130");
static_assert(families_are_roots(), "a family must be a format that is its own family");
static_assert(names_fit_their_columns(), "a name is longer than its column");
// Each list is checked by itself, so an id may be in several lists but only once in each.
static_assert(all_in_catalogue(pcFormats) && all_in_catalogue(macFormats) && all_in_catalogue(macFormatsS7) &&
                  all_in_catalogue(allFormats),
              "offered lists hold catalogue formats, each once");
static_assert(all_formats_is_the_union(), "allFormats must be the union of both sides");
static_assert(s7_adds_only_publish(), "the System 7 list is the Macintosh list plus Publish");
static_assert(new_file_codes_are_for_catalogue_formats(), "new-file codes: one row per format");

}  // namespace

// The result points into static data: it stays valid for the whole run and must not be freed. Null
// is the one sign that tells an unknown id from a known one for all fields.
const FormatInfo* find_format(FormatId id) { return find_in(formatTable, id); }

// The distance from the start of the table is the 0-based row: id 51 gives 0, id 25 gives 1 and id
// 130 gives 86. A miss gives 87, one past the last row, so compare with k_format_count before
// using the result as an index.
std::size_t formatIndex(FormatId id) {
    const FormatInfo* info = find_format(id);
    return info == nullptr ? k_format_count : static_cast<std::size_t>(info - formatTable.data());
}

// Format 37 gives 33, and 33 gives itself. Two unknown ids both give k_no_format and so look like
// one family; code that compares families has to rule that value out first.
FormatId formatFamily(FormatId id) {
    const FormatInfo* info = find_format(id);
    return info == nullptr ? k_no_format : info->family;
}

// An unknown id gives the same Document as a real document format, so this result cannot show
// whether the id exists; use find_format for that.
PcKind formatPcKind(FormatId id) {
    const FormatInfo* info = find_format(id);
    return info == nullptr ? PcKind::Document : info->pcKind;
}

// The names check already holds names to 30 characters, so substr returns them whole, and position
// 0 is valid even for an empty view. On a miss the view is empty with a null data pointer, so go
// by its size.
std::string_view formatName(FormatId id) {
    const FormatInfo* info = find_format(id);
    return info == nullptr ? std::string_view{} : info->display_name.substr(0, 30);
}

// Gives the format's own extension only. The overrides in pc_extensions_by_mac_codes are not
// consulted, so code that names a new file has to look there itself.
std::string_view pcExtensionOf(FormatId id) {
    const FormatInfo* info = find_format(id);
    return info == nullptr ? std::string_view{} : info->pcExtension;
}

// Short names are not unique: formats 8, 20, 54 and 114 all give "Works". They serve for display
// and cannot identify a format.
std::string_view shortNameOf(FormatId id) {
    const FormatInfo* info = find_format(id);
    return info == nullptr ? std::string_view{} : info->shortName;
}

// k_no_format is refused before the search, so a caller's list that holds it as a filler does not
// make it count as offered.
bool isOffered(std::span<const FormatId> offered, FormatId id) { return id != k_no_format && contains(offered, id); }

// Depends on nothing but the option for this side; the kind of remote plays no part. The span
// refers to a static array, so it may be kept.
std::span<const FormatId> left_offered_formats(bool allFormatsLeft) {
    if (allFormatsLeft) {
        return allFormats;
    }
    return pcFormats;
}

// The order of the tests sets the priority: All Formats, then PC to PC, then System 7. With the
// first flag off and both others on, the result is pcFormats with 45 ids.
std::span<const FormatId> right_offered_formats(bool allFormatsRight, bool pcToPcMode, bool remoteS7) {
    if (allFormatsRight) {
        return allFormats;
    }
    // Tested before remoteS7, so that flag has no effect in this mode, whatever its value.
    if (pcToPcMode) {
        return pcFormats;
    }
    if (remoteS7) {
        return macFormatsS7;
    }
    return macFormats;
}

}  // namespace cfy::xfer
