// What the translators write is read back by programs that have nothing to do with this
// one: unrtf for Rich Text, Python's csv module for Comma Values and Tab Text. Reading it
// back with our own reader would hide a document that only we can read.
#include "remote/formats.h"
#include "remote/table.h"
#include "remote/translator.h"
#include "tests/remote/support/pc_frames.h"
#include "tests/remote/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace cfyremote {
namespace {

using test::bytes_of;

// Standard output of a shell command, or nothing when it fails.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    return ::pclose(pipe) == 0 ? out : std::string{};
}

bool have(const std::string& program) { return !output_of("command -v " + program).empty(); }

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// unrtf's plain text of a document, without the lines it adds about itself.
std::string unrtf_text(const test::TempDir& tmp, const std::vector<std::uint8_t>& rtf) {
    const auto file = tmp.path() / "document.rtf";
    test::write_file(file, rtf);
    std::istringstream lines(output_of("unrtf --text '" + file.string() + "' 2>/dev/null"));
    std::string text;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("###", 0) != 0 && line != "-----------------") text += line + "\n";
    return text;
}

TEST(RealReaders, UnrtfReadsEveryWordOfTextTranslatedToRtf) {
    ASSERT_TRUE(have("unrtf")) << "unrtf is not installed: scripts/setup installs it";
    test::TempDir tmp;
    const std::string text =
        "Notes for the PC side.\r\nBring the disks\ton Monday.\r\nTabs\tand {braces} and "
        "back\\slash.\nLast line";
    const std::vector<std::string> expected = words_of(
        "Notes for the PC side. Bring the disks on Monday. Tabs and "
        "{braces} and back\\slash. Last line");
    const auto plan = plan_conversion(format::k_text, format::k_rtf);
    for (const bool from_mac : {false, true}) {
        for (const bool to_mac : {false, true}) {
            const auto rtf = translate(plan, bytes_of(text), {.source_on_mac = from_mac, .target_on_mac = to_mac});
            ASSERT_FALSE(rtf.failure);
            EXPECT_EQ(words_of(unrtf_text(tmp, rtf.bytes)), expected)
                << "from the " << (from_mac ? "Mac" : "PC") << " to the " << (to_mac ? "Mac" : "PC") << ":\n"
                << test::text_of(rtf.bytes);
        }
    }
}

TEST(RealReaders, UnrtfReadsAccentsInTheCharacterSetTheDocumentDeclares) {
    ASSERT_TRUE(have("unrtf")) << "unrtf is not installed: scripts/setup installs it";
    test::TempDir tmp;
    const auto plan = plan_conversion(format::k_text, format::k_rtf);
    // e acute is 0xE9 in the PC's Latin-1 and 0x8E in the Macintosh's character set;
    // unrtf writes its text in Latin-1.
    const auto from_pc = translate(plan, bytes_of("caf\xe9"), {.source_on_mac = false, .target_on_mac = true});
    const auto from_mac = translate(plan, bytes_of("caf\x8e"), {.source_on_mac = true, .target_on_mac = false});
    EXPECT_EQ(words_of(unrtf_text(tmp, from_pc.bytes)), std::vector<std::string>{"caf\xe9"});
    EXPECT_EQ(words_of(unrtf_text(tmp, from_mac.bytes)), std::vector<std::string>{"caf\xe9"});
}

// The pieces of text between its separators.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces{""};
    for (const char c : text) {
        if (c == separator) pieces.emplace_back();
        else pieces.back().push_back(c);
    }
    return pieces;
}

// The rows Python's csv module reads from a file, cells joined by \x1f, rows ended by \x1e.
Table python_rows(const test::TempDir& tmp, const std::vector<std::uint8_t>& document, bool tabs) {
    const auto file = tmp.path() / "table.txt";
    test::write_file(file, document);
    const std::string reader = tabs ? "csv.reader(f, delimiter='\\t', quoting=csv.QUOTE_NONE)" : "csv.reader(f)";
    const std::string script =
        "import csv,sys\n"
        "f = open(sys.argv[1], encoding='latin-1', newline='')\n"
        "for row in " +
        reader +
        ":\n"
        "    sys.stdout.buffer.write('\\x1f'.join(row).encode('latin-1') + b'\\x1e')\n";
    test::write_file(tmp.path() / "read.py", script);
    const std::string out = output_of("python3 '" + (tmp.path() / "read.py").string() + "' '" + file.string() + "'");
    Table rows;
    std::vector<std::string> lines = split(out, '\x1e');
    lines.pop_back();  // what follows the last row's end
    for (const std::string& line : lines) rows.push_back(split(line, '\x1f'));
    return rows;
}

TEST(RealReaders, PythonsCsvModuleReadsCommaValuesAndTabTextCellForCell) {
    ASSERT_TRUE(have("python3")) << "python3 is not installed: scripts/setup installs it";
    test::TempDir tmp;
    const Table table{{"Name", "Amount", "Note"},
                      {"Smith, J", "12.5", "said \"hi\""},
                      {"two\rlines", "caf\xe9", " padded "},
                      {"\"quoted\"", "-3", "tab\there"}};
    Table tab_expected = table;
    tab_expected[2][0] = "two lines";
    tab_expected[3][2] = "tab here";
    for (const LineEnd eol : {LineEnd::cr, LineEnd::crlf}) {
        EXPECT_EQ(python_rows(tmp, write_csv(table, eol), false), table);
        EXPECT_EQ(python_rows(tmp, write_tab_text(table, eol), true), tab_expected);
    }
}

}  // namespace
}  // namespace cfyremote
