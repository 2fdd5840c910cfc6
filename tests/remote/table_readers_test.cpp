/*
 * Checks the DIF, dBase and SYLK readers and the comma and tab writers on small in-memory files. A
 * reader takes the whole file as bytes and must return a Table of text cells or throw
 * DocumentError. Two tests also look at the problem code, which tells damaged input from a sheet
 * that is too large.
 */
#include "remote/table_readers.h"

#include "remote/document_error.h"
#include "remote/table.h"
#include "tests/remote/support/pc_frames.h"

#include <gtest/gtest.h>

namespace cfyremote {
namespace {

using test::Bytes;
using test::bytes_of;
using test::text_of;

// In the data part an item is a "type,number" line followed by a text line. Type 1 takes its value
// from the text, type 0 from the number, and -1 marks BOT or EOD. So "0,12.5" with V reads as
// "12.5", while "0,0" with NA becomes an empty cell.
const char* const k_dif_fixture =
    "TABLE\r\n0,1\r\n\"EXCEL\"\r\nVECTORS\r\n0,3\r\n\"\"\r\nTUPLES\r\n0,2\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n"
    "-1,0\r\nBOT\r\n1,0\r\n\"Name\"\r\n1,0\r\n\"Amount\"\r\n1,0\r\n\"Note\"\r\n"
    "-1,0\r\nBOT\r\n1,0\r\n\"Smith, J\"\r\n0,12.5\r\nV\r\n0,0\r\nNA\r\n"
    "-1,0\r\nEOD\r\n";

const Table k_expected_people{{"Name", "Amount", "Note"}, {"Smith, J", "12.5", ""}};

TEST(DifReader, ReadsRowsOfStringsAndNumbers) { EXPECT_EQ(read_dif(bytes_of(k_dif_fixture)), k_expected_people); }

TEST(DifReader, RefusesDamagedFiles) {
    // In order: an empty file, no TABLE, no DATA, a cell before the first BOT, the unknown item
    // type 7, and a string item whose text line is absent.
    for (const std::string bad :
         {"", "VECTORS\n0,1\n\"\"\n", "TABLE\n0,1\n\"\"\n", "TABLE\n0,1\n\"\"\nDATA\n0,0\n\"\"\n1,0\n\"before BOT\"\n",
          "TABLE\n0,1\n\"\"\nDATA\n0,0\n\"\"\n-1,0\nBOT\n7,0\n\"\"\n",
          "TABLE\n0,1\n\"\"\nDATA\n0,0\n\"\"\n-1,0\nBOT\n1,0\n"}) {
        EXPECT_THROW((void)read_dif(bytes_of(bad)), DocumentError) << bad;
    }
}

// A dBase III file: NAME (C, 10) and QTY (N, 5); the second record is deleted.
Bytes dbase_fixture(std::uint32_t records = 3) {
    Bytes b{0x03, 91, 7, 1};
    // The record count is stored low byte first: 3 becomes 03 00 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(records >> (8 * i)));
    // Header size 97 is 32 + 2 * 32 + 1 for the end mark; record size 16 is the deletion flag plus
    // 10 + 5. Changing the fields means changing both.
    b.insert(b.end(), {97, 0, 16, 0});
    b.insert(b.end(), 20, 0);
    const auto field = [&b](std::string_view name, char type, std::uint8_t length) {
        Bytes d(32, 0);
        std::copy(name.begin(), name.end(), d.begin());
        d[11] = static_cast<std::uint8_t>(type);
        d[16] = length;
        b.insert(b.end(), d.begin(), d.end());
    };
    field("NAME", 'C', 10);
    field("QTY", 'N', 5);
    b.push_back(0x0D);
    // The first character is the deletion flag, a space for live records and '*' for deleted ones;
    // the fields follow at fixed widths, 16 characters in all.
    for (const auto* record : {" Apple        12", "*Deleted       1", " Pear, ripe    3"}) {
        const auto r = bytes_of(record);
        b.insert(b.end(), r.begin(), r.end());
    }
    b.push_back(0x1A);
    return b;
}

TEST(DbaseReader, ReadsFieldNamesAndLiveRecords) {
    EXPECT_EQ(read_dbase(dbase_fixture()), (Table{{"NAME", "QTY"}, {"Apple", "12"}, {"Pear, ripe", "3"}}));
}

TEST(DbaseReader, RefusesDamagedFiles) {
    auto wrong_version = dbase_fixture();
    wrong_version[0] = 0x02;
    auto header_past_end = dbase_fixture();
    // Byte 9 is the high byte of the header size, which becomes 0x1000 + 97 = 4193 in a file of
    // 146 bytes.
    header_past_end[9] = 0x10;
    auto short_record = dbase_fixture();
    short_record[10] = 5;  // records shorter than their fields
    auto cut = dbase_fixture();
    cut.resize(20);
    for (const auto* bad : {&wrong_version, &header_past_end, &short_record, &cut})
        EXPECT_THROW((void)read_dbase(*bad), DocumentError);
    // Four records would need 97 + 4 * 16 = 161 bytes, but the file has 146.
    try {
        (void)read_dbase(dbase_fixture(4));
        ADD_FAILURE() << "a file shorter than its record count was read";
    } catch (const DocumentError& e) {
        EXPECT_EQ(e.problem(), DocumentProblem::damaged);
    }
}

// A cell that omits Y or X keeps the last one, so "C;X2" stays in its row. The F record moves the
// position to row 3, column 2, where "Late" lands. A doubled semicolon stands for one, and cells
// after E are ignored.
const char* const k_sylk_fixture =
    "ID;PWXL;N;E\r\nC;Y1;X1;K\"Item\"\r\nC;X2;K\"Price;;each\"\r\nC;Y2;X1;K\"Tea\"\r\nC;X2;K3.5\r\n"
    "F;Y3;X2\r\nC;K\"Late\"\r\nE\r\nC;Y9;X9;K\"after the end\"\r\n";

TEST(SylkReader, LaysCellsOutByTheirCoordinates) {
    EXPECT_EQ(read_sylk(bytes_of(k_sylk_fixture)), (Table{{"Item", "Price;each"}, {"Tea", "3.5"}, {"", "Late"}}));
}

TEST(SylkReader, RefusesDamagedOrHugeSheets) {
    for (const std::string bad :
         {"C;Y1;X1;K1\n", "ID;P\nC;Y0;X1;K1\n", "ID;P\nC;Y1;Xa;K1\n", "ID;P\nC;Y99999999;X1;K1\n"})
        EXPECT_THROW((void)read_sylk(bytes_of(bad)), DocumentError) << bad;
    // Such a sheet would hold 1000000 * 16000 = 16 billion cells because of one value, so it must
    // be refused before it is laid out.
    try {
        (void)read_sylk(bytes_of("ID;P\nC;Y1000000;X16000;K1\n"));
        ADD_FAILURE() << "a huge sheet was laid out";
    } catch (const DocumentError& e) {
        EXPECT_EQ(e.problem(), DocumentProblem::too_large);
    }
}

TEST(TableWriters, CommaValuesQuoteWhatNeedsIt) {
    // The line break inside a cell is kept as it is, whatever line end is asked for, and the
    // shorter second row is not padded.
    const Table table{{"plain", "a,b", "say \"hi\"", "two\nlines"}, {"", "x"}};
    EXPECT_EQ(text_of(write_csv(table, LineEnd::crlf)), "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n,x\r\n");
    EXPECT_EQ(text_of(write_csv(k_expected_people, LineEnd::cr)), "Name,Amount,Note\r\"Smith, J\",12.5,\r");
}

TEST(TableWriters, TabTextKeepsEveryCellOnItsLine) {
    // A tab, CR or LF becomes one space apiece, so "c\r\nd" gets two.
    const Table table{{"a\tb", "c\r\nd", "e"}};
    EXPECT_EQ(text_of(write_tab_text(table, LineEnd::crlf)), "a b\tc  d\te\r\n");
    EXPECT_EQ(text_of(write_tab_text(k_expected_people, LineEnd::crlf)), "Name\tAmount\tNote\r\nSmith, J\t12.5\t\r\n");
}

}  // namespace
}  // namespace cfyremote
