/*
 * Writes a Table as delimited text. write_rows walks the rows and cells once and leaves awkward
 * characters to the cell function it is given, so the two formats differ only in separator and
 * cell rule. Every row ends with a line end, the last included, and a table without rows gives no
 * bytes.
 */
#include "remote/table.h"

namespace cfyremote {

namespace {

void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void append_csv_cell(std::vector<std::uint8_t>& out, const std::string& cell) {
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return append(out, cell);
    out.push_back('"');
    for (const char c : cell) {
        // A quote is written twice: the cell a"b becomes "a""b".
        if (c == '"') out.push_back('"');
        out.push_back(static_cast<std::uint8_t>(c));
    }
    out.push_back('"');
}

void append_tab_cell(std::vector<std::uint8_t>& out, const std::string& cell) {
    for (const char c : cell) out.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : static_cast<std::uint8_t>(c));
}

template <class AppendCell>
std::vector<std::uint8_t> write_rows(const Table& table, LineEnd eol, char separator, AppendCell append_cell) {
    std::vector<std::uint8_t> out;
    for (const auto& row : table) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Written even next to empty cells, so later cells keep their column.
            if (i > 0) out.push_back(static_cast<std::uint8_t>(separator));
            append_cell(out, row[i]);
        }
        append(out, line_end_text(eol));
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> write_csv(const Table& table, LineEnd eol) {
    return write_rows(table, eol, ',', append_csv_cell);
}

std::vector<std::uint8_t> write_tab_text(const Table& table, LineEnd eol) {
    return write_rows(table, eol, '\t', append_tab_cell);
}

}  // namespace cfyremote
