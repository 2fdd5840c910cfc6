/*
 * Checks text_to_rtf against exact output, rtf_to_text against hand-written documents, and then
 * the two against each other. Text is handled as raw bytes, and the caller chooses the line end
 * that is written.
 */
#include "remote/rtf.h"

#include "remote/document_error.h"
#include "tests/remote/support/pc_frames.h"

#include <gtest/gtest.h>

namespace cfyremote {
namespace {

using test::Bytes;
using test::bytes_of;
using test::text_of;

TEST(TextToRtf, EscapesSpecialCharactersAndMakesParagraphs) {
    // The final line has no line end in the source, so it gets no \par; only the CR LF pair before
    // it does.
    const auto rtf = text_to_rtf(bytes_of("Hello\tWorld {x}\\\r\nCaf\xe9"), RtfCharset::ansi, LineEnd::crlf);
    EXPECT_EQ(text_of(rtf),
              "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier;}}\r\n"
              "\\f0\\fs20 Hello\\tab World \\{x\\}\\\\\\par \r\nCaf\\'e9}\r\n");
}

TEST(TextToRtf, MacintoshTextDeclaresItsCharacterSetAndEndsLinesWithCr) {
    // A lone CR and a lone LF each count as one line end.
    const auto rtf = text_of(text_to_rtf(bytes_of("a\rb\nc"), RtfCharset::mac, LineEnd::cr));
    EXPECT_EQ(rtf.substr(0, 10), "{\\rtf1\\mac");
    EXPECT_NE(rtf.find("a\\par \rb\\par \rc}\r"), std::string::npos) << rtf;
}

TEST(RtfToText, KeepsTheTextAndDropsFormatting) {
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}{\\colortbl;\\red0\\green0\\blue0;}\n"
        "{\\*\\generator Some 1.0;}\\viewkind4\\uc1\\pard\\f0\\fs24 Dear Bob,\\par\n"
        "\\b Bold\\b0  text\\tab tabbed\\line next\\par\n"
        "caf\\'e9 \\u8212? dash {\\i italic}\\par\n"
        "}";
    EXPECT_EQ(text_of(rtf_to_text(bytes_of(rtf), LineEnd::cr)),
              "Dear Bob,\rBold text\ttabbed\rnext\rcaf\xe9 ? dash italic\r");
}

TEST(RtfToText, ReadsBackEveryByteItWrote) {
    Bytes text;
    // CR and LF are left out because they would be read as line ends and come back as CR LF.
    for (int c = 0; c < 256; ++c)
        if (c != '\r' && c != '\n') text.push_back(static_cast<std::uint8_t>(c));
    const Bytes lines = bytes_of("one\r\ntwo\r\n\r\nfour");
    text.insert(text.end(), lines.begin(), lines.end());
    EXPECT_EQ(rtf_to_text(text_to_rtf(text, RtfCharset::ansi, LineEnd::crlf), LineEnd::crlf), text);
}

TEST(RtfToText, RefusesWhatIsNoRtfDocument) {
    for (const std::string bad :
         {"", "plain text", "{\\rtf1 never closed", "{\\rtf1 bad \\'zz}", "{\\rtf1 x\\", "{\\rtf1 cut \\'e"}) {
        EXPECT_THROW((void)rtf_to_text(bytes_of(bad), LineEnd::crlf), DocumentError) << bad;
    }
}

TEST(RtfToText, BinaryDataIsSkipped) {
    // \bin3 takes the next three braces as data; the fourth closes the picture group, so b is
    // still text.
    EXPECT_EQ(text_of(rtf_to_text(bytes_of("{\\rtf1 a{\\pict\\bin3 }}}}b}"), LineEnd::crlf)), "ab");
}

}  // namespace
}  // namespace cfyremote
