/*
 * Runs one planned conversion on a whole document in memory and returns the new bytes or a reason
 * for failure. translate guards the size, convert picks the converter from the plan, and
 * spreadsheets pass through a Table between their reader and writer. DocumentError stops here and
 * becomes part of the result; other exceptions pass through.
 */
#include "remote/translator.h"

#include "remote/document_error.h"
#include "remote/rtf.h"
#include "remote/table_readers.h"

namespace cfyremote {

namespace {

[[nodiscard]] Table read_table(TableSource source, std::span<const std::uint8_t> input) {
    switch (source) {
    case TableSource::dif: return read_dif(input);
    case TableSource::dbase: return read_dbase(input);
    case TableSource::sylk: return read_sylk(input);
    }
    return {};
}

[[nodiscard]] std::vector<std::uint8_t> convert(const ConversionPlan& plan, std::span<const std::uint8_t> input,
                                                TranslateSides sides) {
    // Line ends follow the machine that receives the document, while the character set below
    // follows the one it came from.
    const LineEnd eol = sides.target_on_mac ? LineEnd::cr : LineEnd::crlf;
    switch (plan.conversion) {
    case Conversion::text_to_rtf:
        return text_to_rtf(input, sides.source_on_mac ? RtfCharset::mac : RtfCharset::ansi, eol);
    case Conversion::rtf_to_text: return rtf_to_text(input, eol);
    case Conversion::table: {
        const Table table = read_table(plan.table_source, input);
        return plan.table_target == TableTarget::csv ? write_csv(table, eol) : write_tab_text(table, eol);
    }
    // Both leave the switch for the byte-for-byte copy below.
    case Conversion::copy:
    case Conversion::unsupported: break;
    }
    return {input.begin(), input.end()};
}

}  // namespace

TranslateResult translate(const ConversionPlan& plan, std::span<const std::uint8_t> input, TranslateSides sides) {
    if (input.size() > k_max_translate_bytes) return {{}, TranslateFailure::too_large};
    try {
        return {convert(plan, input, sides), std::nullopt};
    } catch (const DocumentError& e) {
        return {
            {},
            e.problem() == DocumentProblem::too_large ? TranslateFailure::too_large : TranslateFailure::damaged_source};
    }
}

}  // namespace cfyremote
