/*
 * Checks the byte layout of catalogue entries in the four record versions, 257, 512, 1024 and
 * 1280. One sample entry is encoded with append_entry_record and compared with bytes built by
 * hand, then decoded again, singly and as a block. The later tests change one property of the
 * sample at a time to reach the limits of the fields. Versions 512 and 1024 write numbers as
 * decimal text, the other two as big-endian binary.
 */
#include "remote/entry_record.h"

#include "tests/remote/support/pc_frames.h"

#include <gtest/gtest.h>

namespace cfyremote {
namespace {

using test::Bytes;
using test::bytes_of;

Entry report_txt() {
    Entry e;
    e.kind = k_kind_file;
    e.volume = 3;
    e.id = 1002;
    e.size = 1'234'567;
    e.type = fourcc("TEXT");
    e.creator = fourcc("ttxt");
    e.aux = fourcc("aaaa");
    e.name = "REPORT.TXT";
    return e;
}

Bytes record_of(const Entry& e, int version) {
    Bytes out;
    // EXPECT is used because ASSERT cannot return from a function that yields a value; after a
    // failure the caller gets whatever was appended.
    EXPECT_TRUE(append_entry_record(out, e, version));
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes k_codes = bytes_of("TEXTttxt");
const Bytes k_aux = bytes_of("aaaa");
// The name is preceded by one byte with its length, here 10.
const Bytes k_name = concat({{10}, bytes_of("REPORT.TXT")});

TEST(EntryRecord, ReportTxtInEveryVersion) {
    // The digits are kind 1, volume 03, id 1002 and size 01234567, in columns of 1, 2, 4 and 8
    // characters.
    EXPECT_EQ(record_of(report_txt(), 512), concat({bytes_of("103100201234567"), k_codes, k_aux, k_name}));
    // Version 1024 counts the size in whole units of 1024 bytes: 1234567 / 1024 is cut to 1205.
    EXPECT_EQ(record_of(report_txt(), 1024), concat({bytes_of("103100200001205"), k_codes, k_aux, k_name}));
    EXPECT_EQ(
        record_of(report_txt(), 257),
        concat(
            {{'1', 0x00, 0x03, 0x00, 0x00, 0x03, 0xEA, 0x00, 0x12, 0xD6, 0x87, 0, 0, 0, 0}, k_codes, k_aux, k_name}));
    // This version has neither the four zero bytes after the size nor the aux code, which makes it
    // eight bytes shorter than 257.
    EXPECT_EQ(record_of(report_txt(), 1280),
              concat({{'1', 0x00, 0x03, 0x00, 0x00, 0x03, 0xEA, 0x00, 0x12, 0xD6, 0x87}, k_codes, k_name}));
}

TEST(EntryRecord, DecodesWhatItEncodes) {
    for (const int version : {257, 512, 1024, 1280}) {
        const auto decoded = decode_entry_record(record_of(report_txt(), version), version);
        ASSERT_TRUE(decoded) << version;
        Entry expected = report_txt();
        if (version == 1024) expected.size = 1'233'920;  // the last 10 bits are lost
        if (version == 1280) expected.aux = {};          // carries no aux
        EXPECT_EQ(decoded->entry, expected) << version;
        EXPECT_EQ(decoded->length, version == 1280 ? 30u : 38u);
    }
}

TEST(EntryRecord, EmptyNameGivesTheBareRecord) {
    Entry e = report_txt();
    e.name.clear();
    // The length byte remains with the value 0, so the record is 38 - 10 = 28 bytes.
    EXPECT_EQ(record_of(e, 512).size(), 28u);
    EXPECT_EQ(record_of(e, 257).size(), 28u);
    EXPECT_EQ(record_of(e, 1280).size(), 20u);
}

TEST(EntryRecord, BlockOfRecordsSplitsByNameLength) {
    std::vector<Entry> entries(3, report_txt());
    entries[0].name = "ABCDE";
    entries[1].name = "ABCDEFGH";
    entries[2].name = "ABCDEFGHIJKL";
    // The names add 5 + 8 + 12 = 25 bytes to three bare records: 3 * 28 + 25 = 109 and 3 * 20 + 25
    // = 85.
    for (const auto& [version, length] : {std::pair{512, 109u}, std::pair{1280, 85u}}) {
        Bytes block;
        for (const auto& e : entries) ASSERT_TRUE(append_entry_record(block, e, version));
        EXPECT_EQ(block.size(), length);
        const auto decoded = decode_entry_records(block, version);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->size(), 3u);
        EXPECT_EQ((*decoded)[2].name, "ABCDEFGHIJKL");
    }
}

TEST(EntryRecord, TextVersionsRefuseValuesTheirColumnsCannotHold) {
    struct Case {
        int kind;
        int volume;
        int id;
    };
    // Each case overflows one column. A minus sign takes a place too, so -10 needs three
    // characters where the volume has two, and -1000 needs five where the id has four.
    for (const auto& c : {Case{10, 3, 1}, Case{1, 100, 1}, Case{1, -10, 1}, Case{1, 3, 10000}, Case{1, 3, -1000}}) {
        Entry e = report_txt();
        e.kind = c.kind;
        e.volume = c.volume;
        e.id = c.id;
        Bytes out;
        EXPECT_FALSE(append_entry_record(out, e, 512)) << c.kind << " " << c.volume << " " << c.id;
        EXPECT_FALSE(append_entry_record(out, e, 1024));
        // A refused entry must leave the output untouched, because callers append several records
        // to one block.
        EXPECT_TRUE(out.empty());
    }
    Entry wide = report_txt();
    wide.volume = 100;
    wide.id = 123'456;
    Bytes out;
    EXPECT_TRUE(append_entry_record(out, wide, 1280));
    EXPECT_EQ(decode_entry_record(out, 1280)->entry.id, 123'456);
}

TEST(EntryRecord, NegativeValuesKeepTheirColumns) {
    Entry e = report_txt();
    e.volume = -1;
    e.id = -5;
    const auto record = record_of(e, 512);
    // The sign comes before the padding zeros: volume -1 fills its two columns and id -5 becomes
    // -005.
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 15), bytes_of("1-1-00501234567"));
    const auto decoded = decode_entry_record(record, 512);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->entry.volume, -1);
    EXPECT_EQ(decoded->entry.id, -5);
}

TEST(EntryRecord, SizesAreClampedToTheirField) {
    Entry e = report_txt();
    e.size = 123'456'789'012;
    // Eight digits hold at most 99,999,999; the binary field stops at the largest signed 32-bit
    // number.
    EXPECT_EQ(decode_entry_record(record_of(e, 512), 512)->entry.size, 99'999'999);
    EXPECT_EQ(decode_entry_record(record_of(e, 1280), 1280)->entry.size, 2'147'483'647);
}

TEST(EntryRecord, MalformedRecordsAreRejected) {
    const Bytes good = record_of(report_txt(), 512);
    Bytes letters = good;
    // Offset 9 lies within the size digits, which run from 7 to 14.
    letters[9] = 'x';
    Bytes long_name = good;
    long_name[27] = 11;  // one character more than the record holds
    EXPECT_FALSE(decode_entry_record(Bytes(good.begin(), good.begin() + 27), 512));
    EXPECT_FALSE(decode_entry_record(letters, 512));
    EXPECT_FALSE(decode_entry_record(long_name, 512));
    EXPECT_FALSE(decode_entry_record(good, 300));
    EXPECT_FALSE(decode_entry_records(Bytes(good.begin(), good.end() - 1), 512));
    Bytes out;
    EXPECT_FALSE(append_entry_record(out, report_txt(), 300));
    Entry too_long = report_txt();
    // A length of 256 does not fit in the single length byte.
    too_long.name.assign(256, 'x');
    EXPECT_FALSE(append_entry_record(out, too_long, 1280));
}

}  // namespace
}  // namespace cfyremote
