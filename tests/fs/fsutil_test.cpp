/*
 * Checks the byte layout of file entry records and the behaviour of the lists that hold entries.
 * One half turns entries into records and back in the versions 257, 512, 1024 and 1280; the other
 * half searches, walks and cuts lists. The version is global state: encode and decode set
 * fsVersion before they call, and it stays in force for a direct decodeEntry or decode_records
 * that follows. Failures are judged by the number a call unwinds with, which raised catches, and
 * by the errorNo left behind.
 */
#include "fs/fsutil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/errors.h"
#include "tests/support/entry_names.h"

namespace cfy::fs {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A named left operand is copied and so keeps its contents. The operator has to stand in this
// namespace: Bytes is another name for a std::vector, so argument lookup would search std and not
// here.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

FileEntry entry(std::int16_t kind, std::int16_t volume, std::int32_t id, std::int32_t size, std::string name) {
    FileEntry e;
    e.kind = kind;
    e.volume = volume;
    e.id = id;
    e.size = size;
    e.type = {'T', 'E', 'X', 'T'};
    e.creator = {'M', 'S', 'W', 'D'};
    e.aux = {'a', 'u', 'x', '!'};
    e.name = std::move(name);
    return e;
}

FileEntry report() { return entry(KIND_FILE, 3, 1002, 1'234'567, "REPORT.TXT"); }

class EntryRecords : public ::testing::Test {
protected:
    void SetUp() override {
        diag::errors_reset();
        fsutil_reset();
    }
    void TearDown() override { fsutil_reset(); }

    static Bytes encode(const FileEntry& e, int version) {
        fsutil_state().fsVersion = version;
        diag::CatcherScope catcher;
        Bytes out;
        const std::size_t n = encodeEntry(out, e);
        EXPECT_EQ(n, out.size());
        return out;
    }

    static std::unique_ptr<FileEntry> decode(const Bytes& record, int version) {
        fsutil_state().fsVersion = version;
        diag::CatcherScope catcher;
        DecodedEntry d = decodeEntry(record.data(), record.size());
        EXPECT_EQ(d.length, record.size());
        return std::move(d.entry);
    }

    // The value a call unwinds with, or 0 when it returns.
    static int raised(const std::function<void()>& call) {
        diag::CatcherScope catcher;
        try {
            call();
        } catch (const diag::ErrorJumpSignal& signal) {
            return signal.value.number();
        }
        return 0;
    }

    EntryList m_list;
};

TEST_F(EntryRecords, Version512WritesFixedDecimalColumns) {
    // By columns: kind 1, volume 03, id 1002, size 01234567, which is 1 + 2 + 4 + 8 = 15
    // characters. Twelve bytes of type, creator and aux and the length of the name follow, 28 in
    // all; ten letters make 38. Bytes{10} is one byte of value 10, whereas Bytes(10) would be ten
    // zero bytes.
    const Bytes expected = bytes("103100201234567") + bytes("TEXTMSWDaux!") + Bytes{10} + bytes("REPORT.TXT");
    EXPECT_EQ(expected.size(), 38u);
    EXPECT_EQ(encode(report(), 512), expected);
    const auto e = decode(expected, 512);
    EXPECT_EQ(e->kind, KIND_FILE);
    EXPECT_EQ(e->volume, 3);
    EXPECT_EQ(e->id, 1002);
    EXPECT_EQ(e->size, 1'234'567);
    EXPECT_EQ(e->type, (FourCC{'T', 'E', 'X', 'T'}));
    EXPECT_EQ(e->creator, (FourCC{'M', 'S', 'W', 'D'}));
    EXPECT_EQ(e->aux, (FourCC{'a', 'u', 'x', '!'}));
    EXPECT_EQ(e->name, "REPORT.TXT");
}

TEST_F(EntryRecords, Version1024CountsTheSizeInKibibytes) {
    const Bytes record = encode(report(), 1024);
    ASSERT_EQ(record.size(), 38u);
    // 1,234,567 / 1024 is 1205 with the rest dropped, so the column reads 00001205, and decoding
    // gives 1205 * 1024 = 1,233,920: up to 1023 bytes of a size are lost in this version.
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 15), bytes("103100200001205"));
    EXPECT_EQ(decode(record, 1024)->size, 1'233'920);
}

TEST_F(EntryRecords, Version1280IsBinaryAndShortWithoutAux) {
    // The kind is still a digit, but the volume takes two bytes and the id and size four each,
    // high byte first: 0x03EA is 1002 and 0x12D687 is 1,234,567. Without aux, 1 + 2 + 4 + 4 + 8 +
    // 1 = 20 bytes come before the name, eight fewer than in the other versions.
    const Bytes expected = Bytes{'1', 0x00, 0x03, 0x00, 0x00, 0x03, 0xEA, 0x00, 0x12, 0xD6, 0x87} + bytes("TEXTMSWD") +
                           Bytes{10} + bytes("REPORT.TXT");
    EXPECT_EQ(expected.size(), 30u);
    EXPECT_EQ(encode(report(), 1280), expected);
    const auto e = decode(expected, 1280);
    EXPECT_EQ(e->id, 1002);
    EXPECT_EQ(e->size, 1'234'567);
    EXPECT_EQ(e->creator, (FourCC{'M', 'S', 'W', 'D'}));
    EXPECT_EQ(e->aux, (FourCC{}));
    EXPECT_EQ(e->name, "REPORT.TXT");
}

TEST_F(EntryRecords, Version257IsBinaryWithFourZeroBytes) {
    const Bytes expected = Bytes{'1', 0x00, 0x03, 0x00, 0x00, 0x03, 0xEA, 0x00, 0x12, 0xD6, 0x87, 0, 0, 0, 0} +
                           bytes("TEXTMSWDaux!") + Bytes{10} + bytes("REPORT.TXT");
    EXPECT_EQ(expected.size(), 38u);
    EXPECT_EQ(encode(report(), 257), expected);
    const auto e = decode(expected, 257);
    EXPECT_EQ(e->aux, (FourCC{'a', 'u', 'x', '!'}));
    EXPECT_EQ(e->size, 1'234'567);
}

TEST_F(EntryRecords, EveryVersionRoundTripsWhatItCanHold) {
    for (int version : {257, 512, 1024, 1280}) {
        const std::int32_t largest = version == 512 ? 99'999'999 : 2'147'483'647;
        // The entries sit at the edges of the text columns: volumes 99 and -9 fill two characters,
        // ids 9999 and -999 four, and 255 bytes is the longest name one length byte can state.
        // 99,999,744 is a multiple of 1024 and so survives version 1024 unchanged. The last name
        // holds a zero byte, so its length is passed: read as a plain C string it would be empty.
        for (const FileEntry& original :
             {entry(KIND_VOLUME, 26, 0, largest, "Z:"), entry(KIND_VOLUME, 1, 0, -1, "A:"),
              entry(KIND_FOLDER, -9, -999, 0, "Sub"), entry(KIND_FILE, 99, 9999, 99'999'744, std::string(255, 'n')),
              entry(KIND_FILE, 1, 1, 5, std::string("\x00/\\:\xff", 5))}) {
            const auto back = decode(encode(original, version), version);
            EXPECT_EQ(back->kind, original.kind) << version;
            EXPECT_EQ(back->volume, original.volume) << version;
            EXPECT_EQ(back->id, original.id) << version;
            // Integer division drops toward zero: in version 1024 a size of -1 comes back as 0,
            // and 2,147,483,647 as 2,147,482,624.
            EXPECT_EQ(back->size, version == 1024 ? original.size / 1024 * 1024 : original.size) << version;
            EXPECT_EQ(back->type, original.type) << version;
            EXPECT_EQ(back->aux, version == 1280 ? FourCC{} : original.aux) << version;
            EXPECT_EQ(back->name, original.name) << version;
        }
    }
}

TEST_F(EntryRecords, EmptyNameGivesTheBareRecord) {
    for (int version : {257, 512, 1024, 1280})
        EXPECT_EQ(encode(entry(KIND_FILE, 1, 1, 1, ""), version).size(), version == 1280 ? 20u : 28u) << version;
}

TEST_F(EntryRecords, CatalogueBlockOfThreeRecordsDecodesInOrder) {
    struct Case {
        int version;
        std::size_t length;
    };
    // The names have 5 + 8 + 12 = 25 bytes: three headers of 28 make 109, three of 20 make 85.
    // Records stand back to back with no separator, so each starts where the length of the one
    // before says it ends.
    for (const Case& c : {Case{512, 109}, Case{1280, 85}}) {
        Bytes block;
        for (const char* name : {"ALPHA", "BRAVO.WK", "CHARLIE1.DOC"})
            block = block + encode(entry(KIND_FILE, 3, 1, 10, name), c.version);
        EXPECT_EQ(block.size(), c.length);
        EntryList list;
        {
            diag::CatcherScope catcher;
            fsutil_state().fsVersion = c.version;
            decode_records(block.data(), block.size(), list);
        }
        std::vector<std::string> names;
        for (const FileEntry& e : list) names.push_back(e.name);
        EXPECT_EQ(names, (std::vector<std::string>{"ALPHA", "BRAVO.WK", "CHARLIE1.DOC"}));
    }
}

TEST_F(EntryRecords, RecordsThatRunPastTheirBlockAreBadResponses) {
    for (int version : {257, 512, 1024, 1280}) {
        const Bytes full = encode(report(), version);
        const std::size_t header = version == 1280 ? 20 : 28;
        // The cuts leave nothing, one byte, one byte less than the header, the header without its
        // name, and one byte less than the whole. decodeEntry reads them in the version that
        // encode has just set.
        for (std::size_t available : {std::size_t{0}, std::size_t{1}, header - 1, header, full.size() - 1}) {
            // Exactly the bytes available, so that a read past them is caught.
            const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(available));
            diag::errors_reset();
            EXPECT_EQ(raised([&] { (void)decodeEntry(cut.data(), cut.size()); }), core::k_serious)
                << version << "/" << available;
            EXPECT_EQ(diag::error_state().errorNo, 119) << version << "/" << available;
        }
    }
}

TEST_F(EntryRecords, BlockWithATruncatedLastRecordKeepsTheRecordsBeforeIt) {
    Bytes block =
        encode(entry(KIND_FILE, 3, 1, 10, "FIRST"), 1280) + encode(entry(KIND_FILE, 3, 1, 10, "SECOND"), 1280);
    // SECOND now has five letters where its length byte says six. FIRST went on the list before
    // the fault was met and the unwinding does not take it back, so a caller that catches the
    // error finds a partly filled list.
    block.pop_back();
    EXPECT_EQ(raised([&] { decode_records(block.data(), block.size(), m_list); }), core::k_serious);
    ASSERT_EQ(m_list.size(), 1u);
    EXPECT_EQ(m_list.first()->name, "FIRST");
}

TEST_F(EntryRecords, TextColumnsThatAreNotNumbersAreBadResponses) {
    fsutil_state().fsVersion = 512;
    for (const char* columns : {"X03100201234567", "1  ............", "               "}) {
        const Bytes record = bytes(columns) + bytes("TEXTMSWDaux!") + Bytes{0};
        diag::errors_reset();
        EXPECT_EQ(raised([&] { (void)decodeEntry(record.data(), record.size()); }), core::k_serious) << columns;
        EXPECT_EQ(diag::error_state().errorNo, 119) << columns;
    }
}

TEST_F(EntryRecords, SizeColumnBeyondThirtyTwoBitsIsABadResponse) {
    fsutil_state().fsVersion = 1024;
    // Eight nines are valid digits, but 99,999,999 * 1024 is 102,399,998,976, more than a 32-bit
    // size can hold: here the error comes from the product, not from reading the column.
    const Bytes record = bytes("103100299999999") + bytes("TEXTMSWDaux!") + Bytes{0};
    EXPECT_EQ(raised([&] { (void)decodeEntry(record.data(), record.size()); }), core::k_serious);
    EXPECT_EQ(diag::error_state().errorNo, 119);
}

TEST_F(EntryRecords, UnknownVersionUnwindsWith158WithoutRecordingIt) {
    // Forty bytes are more than a header takes in the known versions, so the version decides and
    // not the length. Unlike a bad record, an unknown version unwinds with its own number, 158,
    // and leaves errorNo at 0.
    const Bytes record = Bytes(40, '0');
    for (int version : {0, 300, 513}) {
        fsutil_state().fsVersion = version;
        Bytes out;
        EXPECT_EQ(raised([&] { encodeEntry(out, report()); }), 158) << version;
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(raised([&] { (void)decodeEntry(record.data(), record.size()); }), 158) << version;
        EXPECT_EQ(diag::error_state().errorNo, 0);
    }
}

TEST_F(EntryRecords, ValuesOutsideTheTextColumnsAreRefusedNotShifted) {
    struct Case {
        FileEntry e;
        int version;
    };
    // Each value is one character too long: 100 and -10 need three columns for the volume, 10000
    // and -1000 five for the id, 100,000,000 nine for the size and 12 two for the kind. Written
    // anyway, they would push the later columns along and a reader would split the record in the
    // wrong places.
    for (const Case& c : {Case{entry(KIND_FILE, 100, 1, 1, "X"), 512}, Case{entry(KIND_FILE, -10, 1, 1, "X"), 512},
                          Case{entry(KIND_FILE, 3, 10000, 1, "X"), 512}, Case{entry(KIND_FILE, 3, -1000, 1, "X"), 1024},
                          Case{entry(KIND_FILE, 3, 1, 100'000'000, "X"), 512}, Case{entry(12, 3, 1, 1, "X"), 1024}}) {
        fsutil_state().fsVersion = c.version;
        diag::errors_reset();
        Bytes out;
        EXPECT_EQ(raised([&] { encodeEntry(out, c.e); }), core::k_serious);
        EXPECT_EQ(diag::error_state().errorNo, 123);
        EXPECT_TRUE(out.empty());
    }
    // Version 1024 holds every size.
    EXPECT_EQ(encode(entry(KIND_FILE, 3, 1, 2'147'483'647, "X"), 1024).size(), 29u);
}

// ---- lists ----

using test::names;

class EntryLists : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"alpha", "REPORT.TXT", "Report.txt", "zulu"}) {
            auto e = std::make_unique<FileEntry>();
            e->name = name;
            // The id is taken before m_count goes up on the next line: alpha is 1000 on volume 3,
            // REPORT.TXT 1001 on 4, Report.txt 1002 on 3 and zulu 1003 on 4. The lookups count on
            // two entries for each volume.
            e->id = static_cast<std::int32_t>(1000 + m_count);
            e->volume = static_cast<std::int16_t>(m_count++ % 2 + 3);
            m_list.append(std::move(e));
        }
    }
    [[nodiscard]] FileEntry* named(std::string_view name) const { return matchName(m_list, name).entry; }
    [[nodiscard]] std::vector<std::string> names_following(const FileEntry* entry) const {
        std::vector<std::string> out;
        for (const FileEntry& e : m_list.following(entry)) out.push_back(e.name);
        return out;
    }
    EntryList m_list;
    int m_count = 0;
};

TEST_F(EntryLists, FindByNameIgnoresOnlyTheCaseOfAsciiLetters) {
    ASSERT_NE(findByName(m_list, "report.txt"), nullptr);
    EXPECT_EQ(findByName(m_list, "report.txt")->name, "REPORT.TXT");
    EXPECT_EQ(findByName(m_list, "REPORT.TX"), nullptr);
    EXPECT_EQ(findByName(m_list, "REPORT.TXT "), nullptr);
    EXPECT_EQ(findByName(EntryList{}, "alpha"), nullptr);
    // The last bytes, 0xA9 and 0x89, are 0x20 apart just as a small and a capital ASCII letter
    // are, and so are [ and {. Folding by that bit alone would make both pairs equal.
    EXPECT_FALSE(same_name("caf\xc3\xa9", "CAF\xc3\x89"));
    EXPECT_FALSE(same_name("[", "{"));  // only A to Z fold
}

TEST_F(EntryLists, MatchNameTakesTheSameBytesFirstAndAnotherCaseOnlyWhenItIsTheOnlyOne) {
    struct Case {
        const char* name;
        const char* found;  // "": none
        bool ambiguous;
    };
    // report.txt fits two entries by case alone and is the exact name of neither, so no entry
    // comes back and ambiguous is set; ALPHA fits one and gets it. findByName takes the first of
    // the two instead, so the two searches cannot be exchanged.
    for (const Case& c : {Case{"Report.txt", "Report.txt", false}, Case{"REPORT.TXT", "REPORT.TXT", false},
                          Case{"report.txt", "", true}, Case{"ALPHA", "alpha", false}, Case{"alpha ", "", false}}) {
        const NameMatch m = matchName(m_list, c.name);
        EXPECT_EQ(m.entry != nullptr ? m.entry->name : std::string(), c.found) << c.name;
        EXPECT_EQ(m.ambiguous, c.ambiguous) << c.name;
    }
}

TEST_F(EntryLists, LookupsFindTheFirstMatch) {
    EXPECT_EQ(m_list.first()->name, "alpha");
    EXPECT_EQ(m_list.last()->name, "zulu");
    EXPECT_EQ(EntryList{}.first(), nullptr);
    EXPECT_EQ(EntryList{}.last(), nullptr);
    EXPECT_EQ(findById(m_list, 1002)->name, "Report.txt");
    EXPECT_EQ(findById(m_list, 7), nullptr);
    EXPECT_EQ(findByVolume(m_list, 4)->name, "REPORT.TXT");
    EXPECT_EQ(findByVolume(m_list, 9), nullptr);
}

TEST_F(EntryLists, NeighboursAreThoseOfTheOrderOfAdding) {
    FileEntry* report = named("REPORT.TXT");
    EXPECT_EQ(m_list.after(report), named("Report.txt"));
    EXPECT_EQ(m_list.before(report), m_list.first());
    EXPECT_EQ(m_list.after(m_list.last()), nullptr);
    EXPECT_EQ(m_list.before(m_list.first()), nullptr);
    EXPECT_EQ(names_following(report), (std::vector<std::string>{"Report.txt", "zulu"}));
    EXPECT_TRUE(names_following(m_list.last()).empty());
    // The copy has the same contents at another address: membership goes by the pointer and not by
    // name or id. A stranger and null are treated alike.
    const auto stranger = copy_entry(*report);
    for (const FileEntry* e : std::vector<const FileEntry*>{stranger.get(), nullptr}) {
        EXPECT_FALSE(m_list.contains(e));
        EXPECT_EQ(m_list.after(e), nullptr);
        EXPECT_EQ(m_list.before(e), nullptr);
        EXPECT_TRUE(names_following(e).empty());
    }
}

// Pointers into a list (the current folder, the file being moved) stay good while their
// entries are on it, whatever else is added, taken off, or moved with the list.
TEST_F(EntryLists, EntriesKeepTheirAddressesOnTheList) {
    FileEntry* zulu = m_list.last();
    for (int i = 0; i < 100; ++i) m_list.append(std::make_unique<FileEntry>());
    EXPECT_EQ(zulu->name, "zulu");
    EXPECT_TRUE(m_list.contains(zulu));

    EntryList moved = std::move(m_list);
    EXPECT_TRUE(moved.contains(zulu));
    EXPECT_EQ(moved.size(), 104u);
    EXPECT_EQ(moved.first()->name, "alpha");
}

TEST_F(EntryLists, CutAfterReleasesTheRestAndRemoveHandsOneEntryOver) {
    m_list.cut_after(named("REPORT.TXT"));
    EXPECT_EQ(names(m_list), (std::vector<std::string>{"alpha", "REPORT.TXT"}));
    const auto stranger = copy_entry(*m_list.first());
    m_list.cut_after(stranger.get());
    EXPECT_EQ(m_list.size(), 2u) << "an entry of no list cuts nothing";

    FileEntry* alpha = m_list.first();
    // The ownership goes to taken, which keeps the entry alive, so alpha is still a valid pointer
    // for the second remove; that one finds it on no list and returns null.
    const std::unique_ptr<FileEntry> taken = m_list.remove(alpha);
    EXPECT_EQ(taken.get(), alpha);
    EXPECT_EQ(names(m_list), (std::vector<std::string>{"REPORT.TXT"}));
    EXPECT_EQ(m_list.remove(alpha), nullptr) << "no longer on the list";
    m_list.clear();
    EXPECT_TRUE(m_list.empty());
}

TEST_F(EntryLists, CopyIsOnNoList) {
    const auto copy = copy_entry(*m_list.first());
    EXPECT_EQ(copy->name, "alpha");
    EXPECT_FALSE(m_list.contains(copy.get()));
}

TEST(FsRequestLists, ClearListsEmptiesEveryListAndTail) {
    FsRequest r;
    for (EntryList* list : {&r.volumes, &r.path, &r.catalogue})
        for (int i = 0; i < 3; ++i) list->append(std::make_unique<FileEntry>());
    // Two of the tails point at a first entry, one at a last: clear_lists has to null them
    // wherever they point, since the entries behind them are destroyed.
    r.volumesTail = r.volumes.first();
    r.pathTail = r.path.last();
    r.catalogueTail = r.catalogue.first();
    r.clear_lists();
    for (const EntryList* list : {&r.volumes, &r.path, &r.catalogue}) EXPECT_TRUE(list->empty());
    for (const FileEntry* p : {r.volumesTail, r.pathTail, r.catalogueTail}) EXPECT_EQ(p, nullptr);
}

// A request saved aside and put back keeps its entries and the pointers into them.
TEST(FsRequestLists, MovingARequestKeepsItsTails) {
    FsRequest r;
    r.path.append(std::make_unique<FileEntry>());
    r.pathTail = r.path.append(std::make_unique<FileEntry>());
    r.catalogueTail = r.catalogue.append(std::make_unique<FileEntry>());
    FsRequest saved = std::exchange(r, FsRequest{});
    EXPECT_TRUE(r.path.empty());
    EXPECT_TRUE(saved.path.contains(saved.pathTail));
    EXPECT_EQ(saved.path.last(), saved.pathTail);
    EXPECT_TRUE(saved.catalogue.contains(saved.catalogueTail));
}

}  // namespace
}  // namespace cfy::fs
