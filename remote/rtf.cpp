/*
 * Converts plain text to RTF in one pass over the bytes, and RTF to plain text with a small
 * reader. The reader walks its input once, keeping a stack of open groups: each step handles a
 * brace, a control or one character, and what counts as text goes through one function that
 * decides whether it is written. Skipping a group and the length of a Unicode fallback are
 * settings of the group, so they end with its closing brace. Damaged input leaves the reader as a
 * DocumentError, never as partial text.
 */
#include "remote/rtf.h"

#include "remote/document_error.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace cfyremote {

namespace {

constexpr char k_hex_digits[] = "0123456789abcdef";

void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Writes high digit, then low digit: 0xE9 becomes \'e9.
void append_hex_escape(std::vector<std::uint8_t>& out, std::uint8_t byte) {
    append(out, "\\'");
    out.push_back(static_cast<std::uint8_t>(k_hex_digits[byte >> 4]));
    out.push_back(static_cast<std::uint8_t>(k_hex_digits[byte & 0x0F]));
}

// Groups whose content is not document text.
constexpr std::array<std::string_view, 24> k_skipped_destinations{
    "fonttbl", "colortbl",  "stylesheet", "info",         "pict",      "header",
    "headerl", "headerr",   "headerf",    "footer",       "footerl",   "footerr",
    "footerf", "footnote",  "fldinst",    "object",       "listtable", "listoverridetable",
    "rsidtbl", "generator", "themedata",  "latentstyles", "datastore", "filetbl"};

[[nodiscard]] int hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[nodiscard]] bool is_letter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
[[nodiscard]] bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Reads one document and is used once, since run() moves the output away. It keeps only a view of
// the input, which must outlive it. m_pos never passes the end of the input, so the subtractions
// m_in.size() - m_pos cannot wrap.
class RtfReader {
public:
    RtfReader(std::span<const std::uint8_t> in, LineEnd eol) : m_in(in), m_eol(line_end_text(eol)) {}

    [[nodiscard]] std::vector<std::uint8_t> run() {
        skip_leading_space();
        // The header is checked but not consumed: step() must still see the opening brace to push
        // the first group, and the word "rtf" is then ignored like other unknown words.
        if (!starts_with("{\\rtf")) throw DocumentError(DocumentProblem::damaged, "no RTF header");
        while (m_pos < m_in.size() && !m_finished) step();
        // Input that ends with a group still open is refused. Bytes after the brace that closes
        // the outermost group are not looked at.
        if (!m_finished) throw DocumentError(DocumentProblem::damaged, "RTF groups do not balance");
        return std::move(m_out);
    }

private:
    struct Group {
        bool skip = false;
        int unicode_fallback = 1;
    };

    void skip_leading_space() {
        while (m_pos < m_in.size() &&
               (m_in[m_pos] == ' ' || m_in[m_pos] == '\r' || m_in[m_pos] == '\n' || m_in[m_pos] == '\t'))
            ++m_pos;
    }

    [[nodiscard]] bool starts_with(std::string_view text) const {
        return m_in.size() - m_pos >= text.size() &&
               std::equal(text.begin(), text.end(), m_in.begin() + static_cast<std::ptrdiff_t>(m_pos));
    }

    void step() {
        const std::uint8_t c = m_in[m_pos];
        if (c == '{') {
            // A new group starts as a copy of its parent, so everything nested in a skipped group
            // is skipped too, and changes inside are undone when the group closes.
            m_groups.push_back(m_groups.empty() ? Group{} : m_groups.back());
            ++m_pos;
        } else if (c == '}') {
            close_group();
        } else if (c == '\\') {
            ++m_pos;
            control();
        } else {
            ++m_pos;
            if (c != '\r' && c != '\n') text_char(c);
        }
    }

    void close_group() {
        if (m_groups.empty()) throw DocumentError(DocumentProblem::damaged, "RTF groups do not balance");
        m_groups.pop_back();
        m_fallback_left = 0;
        ++m_pos;
        // Closing the outermost group ends the document and stops the loop in run().
        m_finished = m_groups.empty();
    }

    // step() has already passed the backslash. A letter is left in place for control_word(); any
    // other character is the whole control and is consumed here.
    void control() {
        if (m_pos >= m_in.size()) throw DocumentError(DocumentProblem::damaged, "RTF ends inside a control");
        const std::uint8_t c = m_in[m_pos];
        if (is_letter(c)) return control_word();
        ++m_pos;
        switch (c) {
        case '\'': return hex_char();
        case '\\':
        case '{':
        // Escaped characters go through text_char() like ordinary ones, so each counts as one
        // character of a Unicode fallback and is dropped in a skipped group.
        case '}': return text_char(c);
        case '~': return text_char(' ');
        case '_': return text_char('-');
        // \* marks a destination that a reader may ignore if it does not know it; here the rest of
        // the group is dropped whatever word follows.
        case '*': current().skip = true; return;
        case '\r':
        case '\n': return line_break();
        default: return;  // optional hyphen, index marks and the like
        }
    }

    void hex_char() {
        if (m_in.size() - m_pos < 2) throw DocumentError(DocumentProblem::damaged, "RTF ends inside \\'");
        const int high = hex_value(m_in[m_pos]);
        const int low = hex_value(m_in[m_pos + 1]);
        if (high < 0 || low < 0) throw DocumentError(DocumentProblem::damaged, "bad \\' escape");
        m_pos += 2;
        // For \'e9 the digits are 14 and 9, and 14 << 4 | 9 gives 233, the byte 0xE9. It is passed
        // on without any character set conversion.
        text_char(static_cast<std::uint8_t>(high << 4 | low));
    }

    void control_word() {
        std::string word;
        while (m_pos < m_in.size() && is_letter(m_in[m_pos]) && word.size() < 32)
            word.push_back(static_cast<char>(m_in[m_pos++]));
        long parameter = 0;
        bool has_parameter = false;
        bool negative = false;
        if (m_pos < m_in.size() && m_in[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        for (int digits = 0; m_pos < m_in.size() && is_digit(m_in[m_pos]) && digits < 10; ++digits) {
            parameter = parameter * 10 + (m_in[m_pos++] - '0');
            has_parameter = true;
        }
        if (negative) parameter = -parameter;
        // One blank belongs to the control word as its end; a second one is text, so "\b  x"
        // yields " x".
        if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;
        apply_word(word, has_parameter, parameter);
    }

    void apply_word(const std::string& word, bool has_parameter, long parameter) {
        if (std::find(k_skipped_destinations.begin(), k_skipped_destinations.end(), word) !=
            k_skipped_destinations.end()) {
            current().skip = true;
        } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
            line_break();
        } else if (word == "tab" || word == "cell") {
            text_char('\t');
        } else if (word == "u" && has_parameter) {
            unicode_char(parameter);
        } else if (word == "uc" && has_parameter) {
            current().unicode_fallback = static_cast<int>(std::clamp(parameter, 0L, 10L));
        } else if (word == "bin" && has_parameter) {
            // The bytes after \bin are raw and may contain braces or backslashes, so they are
            // jumped over instead of parsed. A count beyond the input stops at its end, and run()
            // then reports the open group.
            m_pos += std::min<std::size_t>(static_cast<std::size_t>(std::max(parameter, 0L)), m_in.size() - m_pos);
        } else if (word == "emdash" || word == "endash") {
            text_char('-');
        } else if (word == "bullet") {
            text_char('*');
        } else if (word == "lquote" || word == "rquote") {
            text_char('\'');
        } else if (word == "ldblquote" || word == "rdblquote") {
            text_char('"');
        }
    }

    // A Unicode character outside ASCII has no byte here; its ANSI fallback follows.
    void unicode_char(long code) {
        // RTF writes the parameter as a signed 16-bit number, so codes above 32767 arrive
        // negative: -4051 stands for 61485.
        if (code < 0) code += 65536;
        if (!current().skip) m_out.push_back(code < 0x80 ? static_cast<std::uint8_t>(code) : '?');
        m_fallback_left = current().unicode_fallback;
    }

    void text_char(std::uint8_t c) {
        // The fallback is counted down even in a skipped group, before the skip test, so that the
        // count stays in step with the input.
        if (m_fallback_left > 0) {
            --m_fallback_left;
            return;
        }
        if (!current().skip) m_out.push_back(c);
    }

    void line_break() {
        if (!current().skip) append(m_out, m_eol);
    }

    [[nodiscard]] Group& current() {
        // run() starts on an opening brace and stops when the last group closes, so a group is
        // open whenever step() calls this. The check guards the back() below should that order
        // change.
        if (m_groups.empty()) throw DocumentError(DocumentProblem::damaged, "RTF text outside its group");
        return m_groups.back();
    }

    std::span<const std::uint8_t> m_in;
    std::string_view m_eol;
    std::size_t m_pos = 0;
    std::vector<Group> m_groups;
    std::vector<std::uint8_t> m_out;
    int m_fallback_left = 0;
    bool m_finished = false;
};

}  // namespace

std::vector<std::uint8_t> text_to_rtf(std::span<const std::uint8_t> text, RtfCharset charset, LineEnd eol) {
    const std::string_view end = line_end_text(eol);
    std::vector<std::uint8_t> out;
    // An estimate that spares most growth, not a limit: 1000 bytes of text reserve 1378. Text full
    // of escapes simply grows further.
    out.reserve(text.size() + text.size() / 4 + 128);
    append(out, charset == RtfCharset::mac ? "{\\rtf1\\mac" : "{\\rtf1\\ansi");
    append(out, "\\deff0{\\fonttbl{\\f0\\fmodern Courier;}}");
    append(out, end);
    append(out, "\\f0\\fs20 ");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF is one line end, so its LF is stepped over; a lone CR or LF counts as one by
            // itself.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            // A blank ends the control word: readers drop line ends, and \parBring would
            // be one unknown word that swallows "Bring".
            append(out, "\\par ");
            append(out, end);
        } else if (c == '\t') {
            append(out, "\\tab ");
        } else if (c == '\\' || c == '{' || c == '}') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // The byte keeps its value; only the \mac or \ansi of the header tells a reader which
            // character it is.
            append_hex_escape(out, c);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('}');
    // This line end lies behind the closing brace and so is not part of the text when the document
    // is read back.
    append(out, end);
    return out;
}

std::vector<std::uint8_t> rtf_to_text(std::span<const std::uint8_t> rtf, LineEnd eol) {
    return RtfReader(rtf, eol).run();
}

}  // namespace cfyremote
