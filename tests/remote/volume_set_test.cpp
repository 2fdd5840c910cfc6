/*
 * Runs VolumeSet on a real folder tree with two volumes, "Mac HD" and "Other". The fixture builds
 * the tree anew for every test, and free space comes from a callback that reads a fixture member,
 * so a test can change it midway. The tests move through folders by id and check what is listed,
 * found or refused, also after the disk has changed underneath.
 */
#include "remote/volume_set.h"

#include "tests/remote/support/temp_dir.h"

#include <gtest/gtest.h>

namespace cfyremote {
namespace {

namespace fs = std::filesystem;
using test::write_file;

class VolumeSetTest : public ::testing::Test {
protected:
    // Runs after the members are built, so volumes is constructed with roots that do not exist
    // yet.
    void SetUp() override {
        const auto hd = tmp.path() / "hd";
        fs::create_directories(hd / "Letters" / "Inner");
        fs::create_directories(tmp.path() / "other");
        write_file(hd / "REPORT.TXT", "hello");
        // The "._" companion carries type and creator codes for REPORT.TXT that differ from what a
        // .TXT name alone would suggest.
        write_file(hd / "._REPORT.TXT", encode_apple_double({fourcc("WDBN"), fourcc("MSWD")}));
        write_file(hd / "notes.rtf", "{\\rtf1 x}");
        write_file(hd / ".hidden", "h");
        // A colon and a backslash are legal in names on the host, but the listing must leave out
        // both files.
        write_file(hd / "bad:name", "x");
        write_file(hd / "back\\slash", "x");
        write_file(hd / "Letters" / "Bob.txt", "Dear Bob");
        // Both links point to things that are listed themselves, so their absence from the listing
        // is due to their being links.
        fs::create_symlink(hd / "REPORT.TXT", hd / "link");
        fs::create_symlink(hd / "Letters", hd / "dirlink");
        write_file(tmp.path() / "other" / "other.txt", "o");
    }

    [[nodiscard]] std::vector<std::string> names() {
        std::vector<std::string> out;
        const auto entries = volumes.catalogue();
        for (const auto& e : entries.value()) out.push_back(e.name);
        return out;
    }

    [[nodiscard]] Entry listed(const std::string& name) {
        const auto entries = volumes.catalogue();
        for (const auto& e : entries.value())
            if (e.name == name) return e;
        // ADD_FAILURE does not stop the test; the default Entry lets the remaining checks run.
        ADD_FAILURE() << name << " not listed";
        return {};
    }

    // Members are built in this order: volumes takes its roots from tmp, and its callback reads
    // free_bytes, so both must come first.
    test::TempDir tmp;
    std::int64_t free_bytes = 12'345'678;
    VolumeSet volumes{{{"Mac HD", tmp.path() / "hd"}, {"Other", tmp.path() / "other"}},
                      [this](const fs::path&) { return free_bytes; }};
};

TEST_F(VolumeSetTest, ListsOnlyPlainFilesAndFoldersWithAcceptableNames) {
    // The order ignores case: by byte value "REPORT.TXT" would come before "notes.rtf".
    EXPECT_EQ(names(), (std::vector<std::string>{"Letters", "notes.rtf", "REPORT.TXT"}));
}

TEST_F(VolumeSetTest, EntriesCarryKindSizeAndCodes) {
    const Entry report = listed("REPORT.TXT");
    EXPECT_EQ(report.kind, k_kind_file);
    EXPECT_EQ(report.volume, 1);
    EXPECT_EQ(report.size, 5);
    EXPECT_EQ(report.type, fourcc("WDBN"));  // the metadata file wins over the extension
    EXPECT_EQ(report.creator, fourcc("MSWD"));
    // This file has no companion, so its codes follow from the .rtf extension.
    EXPECT_EQ(listed("notes.rtf").type, fourcc("TEXT"));
    EXPECT_EQ(listed("notes.rtf").creator, fourcc("MSWD"));
    const Entry letters = listed("Letters");
    EXPECT_EQ(letters.kind, k_kind_folder);
    // Letters is the first folder this set has listed, and numbering starts at 16.
    EXPECT_EQ(letters.id, 16);
}

TEST_F(VolumeSetTest, PathStartsWithTheVolumeAndItsFreeSpace) {
    const auto path = volumes.path();
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0].kind, k_kind_volume);
    EXPECT_EQ(path[0].id, VolumeSet::k_root_id);
    EXPECT_EQ(path[0].size, 12'345'678);
    EXPECT_EQ(path[0].name, "Mac HD");
    free_bytes = 5'000'000'000;
    // Free space is capped at the largest signed 32-bit value, 2^31 - 1.
    EXPECT_EQ(volumes.free_space(), 2'147'483'647);
}

TEST_F(VolumeSetTest, FolderIdsStayTheSameForTheWholeRun) {
    const auto letters = listed("Letters").id;
    ASSERT_TRUE(volumes.open_folder(letters));
    const auto inner = listed("Inner").id;
    EXPECT_EQ(names(), (std::vector<std::string>{"Bob.txt", "Inner"}));
    const auto path = volumes.path();
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[1].id, letters);
    EXPECT_EQ(path[1].name, "Letters");
    volumes.go_to_first_volume();
    EXPECT_EQ(listed("Letters").id, letters);
    // Inner was met inside Letters, yet its id opens from the root as well, and the path is
    // rebuilt in full: volume, Letters, Inner.
    ASSERT_TRUE(volumes.open_folder(inner));
    EXPECT_EQ(volumes.path().size(), 3u);
    ASSERT_TRUE(volumes.open_folder(VolumeSet::k_root_id));
    EXPECT_EQ(volumes.path().size(), 1u);
}

TEST_F(VolumeSetTest, RefusesFoldersItCannotReach) {
    const auto letters = listed("Letters").id;
    EXPECT_FALSE(volumes.open_folder(9999));
    volumes.next_volume();
    EXPECT_EQ(volumes.path()[0].name, "Other");
    EXPECT_FALSE(volumes.open_folder(letters));  // another volume's folder
    // With two volumes the second step wraps round to the first.
    volumes.next_volume();
    EXPECT_EQ(volumes.path()[0].name, "Mac HD");
    // The id is still known at this point; the refusal has to come from looking at the disk.
    fs::remove_all(tmp.path() / "hd" / "Letters");
    EXPECT_FALSE(volumes.open_folder(letters));
}

TEST_F(VolumeSetTest, CurrentFolderReplacedByALinkIsNotFollowed) {
    ASSERT_TRUE(volumes.open_folder(listed("Letters").id));
    fs::remove_all(tmp.path() / "hd" / "Letters");
    // The link leads to a real folder in the other volume, so a mere test for existence would
    // pass. Both calls have to notice that the current folder is now a link.
    fs::create_directory_symlink(tmp.path() / "other", tmp.path() / "hd" / "Letters");
    EXPECT_FALSE(volumes.catalogue());
    EXPECT_FALSE(volumes.current_dir());
}

TEST_F(VolumeSetTest, FindsNamesExactlyOrIgnoringCase) {
    ASSERT_TRUE(volumes.find("report.txt"));
    EXPECT_EQ(volumes.find("report.txt")->name, "REPORT.TXT");
    EXPECT_TRUE(volumes.find("REPORT.TXT")->is_file);
    EXPECT_FALSE(volumes.find("Letters")->is_file);
    // The link is found by name but not as a file, although its target is one; the catalogue
    // leaves it out altogether.
    EXPECT_FALSE(volumes.find("link")->is_file);
    EXPECT_FALSE(volumes.find(".hidden"));
    // That relative path does exist from the volume's root, so a miss shows that the name is not
    // followed as a path.
    EXPECT_FALSE(volumes.find("../other/other.txt"));
    EXPECT_FALSE(volumes.find("missing"));
}

}  // namespace
}  // namespace cfyremote
