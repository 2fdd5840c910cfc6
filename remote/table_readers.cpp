/*
 * Turns DIF, dBase and SYLK documents into a Table of cell texts. DIF and SYLK are split into
 * lines and parsed record by record; dBase is read in place at byte offsets taken from its header.
 * Lengths and coordinates found in a document are checked before they are used to index or
 * allocate. Anything malformed leaves as a DocumentError, so no partial table is returned with it.
 */
#include "remote/table_readers.h"

#include "remote/document_error.h"
#include "remote/text_lines.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace cfyremote {

namespace {

// Without this bound, a single SYLK record at the largest column and row would ask for 16384 *
// 1048576 = 17179869184 cells.
constexpr std::size_t k_max_cells = 4'000'000;
constexpr long k_max_sylk_column = 16384;
constexpr long k_max_sylk_row = 1'048'576;

[[noreturn]] void damaged(const char* what) { throw DocumentError(DocumentProblem::damaged, what); }

// The whole text must be one number: " +12 " gives 12, while "12a", an empty text or an overflow
// gives nothing.
[[nodiscard]] std::optional<long> parse_long(std::string_view text) {
    text = trim_blanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// ---- DIF ----

[[nodiscard]] std::string dif_string(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string out;
        text = text.substr(1, text.size() - 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            out.push_back(text[i]);
            // A doubled quote inside the outer quotes stands for one: "a""b" yields a"b.
            if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
        }
        return out;
    }
    return std::string(text);
}

// The indicator line decides what the value means: 42 with V gives "42", with NA an empty cell,
// and with TRUE the word itself in place of the number.
[[nodiscard]] std::string dif_number(std::string_view value, std::string_view indicator) {
    indicator = trim_blanks(indicator);
    if (indicator == "NA") return {};
    if (indicator == "ERROR") return "#ERROR";
    if (indicator == "TRUE" || indicator == "FALSE") return std::string(indicator);
    return std::string(trim_blanks(value));
}

[[nodiscard]] std::size_t skip_dif_header(const std::vector<std::string>& lines) {
    if (lines.empty() || trim_blanks(lines[0]) != "TABLE") damaged("DIF without TABLE");
    // A topic is three lines, so only the first of each three is tested, and a title that reads
    // DATA does not end the header. The values start after the three lines of the DATA topic
    // itself.
    for (std::size_t i = 0; i + 2 < lines.size(); i += 3)
        if (trim_blanks(lines[i]) == "DATA") return i + 3;
    damaged("DIF without DATA");
}

// ---- dBase ----

[[nodiscard]] unsigned read_le(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
    unsigned v = 0;
    // Goes from the last byte down, since the lowest byte comes first: the bytes 61 00 give 0x0061
    // = 97.
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

struct DbaseField {
    std::string name;
    std::size_t length = 0;
};

// The low three bits accept bytes such as 0x03 and 0x83; 0x30 to 0x32 are named because their low
// bits are 0, 1 and 2.
[[nodiscard]] bool is_dbase_version(std::uint8_t v) { return (v & 0x07) == 3 || v == 0x30 || v == 0x31 || v == 0x32; }

[[nodiscard]] std::vector<DbaseField> read_dbase_fields(std::span<const std::uint8_t> b, std::size_t header_length) {
    std::vector<DbaseField> fields;
    // Descriptors take 32 bytes each after the first 32, and end at 0x0D or where a full one no
    // longer fits. The caller has already checked that header_length lies within b, which keeps
    // these reads in range.
    for (std::size_t at = 32; at + 32 <= header_length && b[at] != 0x0D; at += 32) {
        DbaseField field;
        for (std::size_t i = 0; i < 11 && b[at + i] != 0; ++i) field.name.push_back(static_cast<char>(b[at + i]));
        field.length = b[at + 16];
        fields.push_back(std::move(field));
    }
    if (fields.empty()) damaged("dBase file without fields");
    return fields;
}

[[nodiscard]] std::string dbase_value(std::span<const std::uint8_t> raw) {
    return std::string(trim_blanks(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size())));
}

// ---- SYLK ----

// Fields of one record; ";;" stands for a semicolon inside a field.
[[nodiscard]] std::vector<std::string> sylk_fields(std::string_view line) {
    // Starts with one field, so fields[0] exists even for an empty line. C;X2;Ka;;b gives C, X2
    // and Ka;b.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != ';') {
            fields.back().push_back(line[i]);
        } else if (i + 1 < line.size() && line[i + 1] == ';') {
            fields.back().push_back(';');
            ++i;
        } else {
            fields.emplace_back();
        }
    }
    return fields;
}

[[nodiscard]] std::string sylk_value(std::string_view value) {
    if (!value.empty() && value.front() == '"') {
        value.remove_prefix(1);
        if (!value.empty() && value.back() == '"') value.remove_suffix(1);
    }
    return std::string(value);
}

[[nodiscard]] long sylk_coordinate(std::string_view text, long maximum) {
    const auto value = parse_long(text);
    if (!value || *value < 1 || *value > maximum) damaged("SYLK coordinate out of range");
    return *value;
}

struct SylkGrid {
    std::map<std::pair<long, long>, std::string> cells;  // (row, column)
    long rows = 0;
    long columns = 0;
};

// x and y are the caller's running position: a record that omits one keeps its earlier value, so
// C;Y2;X1;K5 followed by C;X2;K7 fills columns 1 and 2 of row 2. F records move the position but
// set no cell.
void read_sylk_record(const std::vector<std::string>& fields, long& x, long& y, SylkGrid& grid) {
    std::optional<std::string> value;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::string_view f = fields[i];
        if (f.empty()) continue;
        if (f[0] == 'X') x = sylk_coordinate(f.substr(1), k_max_sylk_column);
        else if (f[0] == 'Y') y = sylk_coordinate(f.substr(1), k_max_sylk_row);
        else if (f[0] == 'K' && fields[0] == "C") value = sylk_value(f.substr(1));
    }
    if (!value) return;
    // Stored only after the loop, because K may stand before X or Y in its record. A later record
    // for the same cell replaces the value.
    grid.cells[{y, x}] = std::move(*value);
    grid.rows = std::max(grid.rows, y);
    grid.columns = std::max(grid.columns, x);
}

}  // namespace

Table read_dif(std::span<const std::uint8_t> bytes) {
    const auto lines = split_lines(bytes);
    Table table;
    std::size_t i = skip_dif_header(lines);
    for (; i + 1 < lines.size(); i += 2) {
        const std::string_view head = lines[i];
        const auto comma = head.find(',');
        if (comma == std::string_view::npos) damaged("DIF value without its comma");
        const auto type = parse_long(head.substr(0, comma));
        if (!type) damaged("DIF value of no type");
        const std::string& text = lines[i + 1];
        if (*type == -1) {
            const auto word = trim_blanks(text);
            if (word == "EOD") return table;
            if (word != "BOT") damaged("DIF special value other than BOT and EOD");
            table.emplace_back();
            continue;
        }
        if (table.empty()) damaged("DIF value before the first BOT");
        if (*type == 0) table.back().push_back(dif_number(head.substr(comma + 1), text));
        else if (*type == 1) table.back().push_back(dif_string(text));
        else damaged("DIF value of an unknown type");
    }
    // A document may end without EOD, but a non-blank line left over here is half of a pair.
    if (i < lines.size() && !trim_blanks(lines[i]).empty()) damaged("DIF ends inside a value");
    return table;
}

Table read_dbase(std::span<const std::uint8_t> b) {
    if (b.size() < 33 || !is_dbase_version(b[0])) damaged("no dBase header");
    const std::size_t records = read_le(b, 4, 4);
    const std::size_t header_length = read_le(b, 8, 2);
    const std::size_t record_length = read_le(b, 10, 2);
    if (header_length < 33 || header_length > b.size()) damaged("dBase header length out of range");
    const auto fields = read_dbase_fields(b, header_length);
    // Counts the deletion mark that precedes the fields. It also means that a record_length
    // passing the next test is at least 1, so the division after it is never by zero.
    std::size_t used = 1;
    for (const auto& f : fields) used += f.length;
    if (record_length < used) damaged("dBase fields longer than the record");
    // Divides the room that is left instead of multiplying, so a huge record count cannot overflow
    // the test.
    if ((b.size() - header_length) / record_length < records) damaged("dBase file shorter than its records");
    if (records * fields.size() > k_max_cells) throw DocumentError(DocumentProblem::too_large, "too many cells");
    Table table;
    auto& names = table.emplace_back();
    for (const auto& f : fields) names.push_back(f.name);
    for (std::size_t r = 0; r < records; ++r) {
        std::size_t at = header_length + r * record_length;
        if (b[at] == '*') continue;
        auto& row = table.emplace_back();
        ++at;
        for (const auto& f : fields) {
            row.push_back(dbase_value(b.subspan(at, f.length)));
            at += f.length;
        }
    }
    return table;
}

Table read_sylk(std::span<const std::uint8_t> bytes) {
    const auto lines = split_lines(bytes);
    auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return !l.empty(); });
    if (first == lines.end() || sylk_fields(*first)[0] != "ID") damaged("no SYLK ID record");
    SylkGrid grid;
    long x = 1;
    long y = 1;
    for (auto it = first + 1; it != lines.end(); ++it) {
        const auto fields = sylk_fields(*it);
        if (fields[0] == "E") break;
        if (fields[0] == "C" || fields[0] == "F") read_sylk_record(fields, x, y, grid);
    }
    if (static_cast<std::size_t>(grid.rows) * static_cast<std::size_t>(grid.columns) > k_max_cells)
        throw DocumentError(DocumentProblem::too_large, "too many cells");
    // Each row gets the full width, so cells that no record filled stay empty. Coordinates count
    // from 1 and are shifted to 0 below.
    Table table(static_cast<std::size_t>(grid.rows), std::vector<std::string>(static_cast<std::size_t>(grid.columns)));
    for (auto& [at, value] : grid.cells)
        table[static_cast<std::size_t>(at.first - 1)][static_cast<std::size_t>(at.second - 1)] = std::move(value);
    return table;
}

}  // namespace cfyremote
