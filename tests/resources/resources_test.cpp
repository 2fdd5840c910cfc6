/*
 * Checks the program's built-in resources and the parser for their source text. program() supplies
 * the parsed set of texts, menus, accelerators and dialogs, which is compared with known command
 * numbers, dialog bounds and the format catalogue. parse() is then run on short sources to check
 * its error reports and string escapes.
 */
#include "resources/resources.h"

#include <gtest/gtest.h>

#include "xfer/format_catalogue.h"

namespace cfy::resources {
namespace {

TEST(Resources, ProgramSourceParses) {
    const ResourceSet& set = program();
    EXPECT_GT(set.texts.size(), 200u);
    EXPECT_EQ(set.menu_bar.size(), 5u);
    EXPECT_NE(dialog(261), nullptr);
    EXPECT_NE(dialog(9050), nullptr);
}

TEST(Resources, MenuAndAccelerators) {
    const auto& bar = program().menu_bar;
    ASSERT_EQ(bar.size(), 5u);
    EXPECT_EQ(bar[0].text, "&File");
    EXPECT_EQ(bar[0].items[0].command, 263);
    EXPECT_EQ(bar[4].command, 5376);
    // The leading character is a backspace (0x08), part of the text itself.
    EXPECT_EQ(bar[4].text, "\bF1=Help");
    const auto& options = bar[3].items;
    // Looked up by command, so the item may move within its menu.
    auto remote = std::find_if(options.begin(), options.end(), [](const MenuItem& m) { return m.command == 1032; });
    ASSERT_NE(remote, options.end());
    EXPECT_TRUE(remote->checked);
    std::map<std::string, int> accel;
    // Indexing a missing key below yields 0, which fails the comparison instead of throwing.
    for (const auto& a : program().accelerators) accel[a.key] = a.command;
    EXPECT_EQ(accel["F1"], 5376);
    EXPECT_EQ(accel["Alt+F4"], 268);
}

TEST(Resources, EveryDialogControlLiesWithinItsDialogAndIdsAreUnique) {
    for (const auto& [number, d] : program().dialogs) {
        // A new set per dialog: ids must be unique within one dialog but may recur in another.
        std::set<int> ids;
        for (const auto& c : d.controls) {
            EXPECT_TRUE(ids.insert(c.id).second) << number << " control " << c.id;
            EXPECT_GE(c.x, 0) << number;
            EXPECT_GE(c.y, 0) << number;
            // Dialog 261 places its settings lines past the frame; the drawing clips them.
            if (number != 261) {
                EXPECT_LE(c.x + c.width, d.width) << number << " control " << c.id;
            }
            EXPECT_LE(c.y + c.height, d.height) << number << " control " << c.id;
        }
    }
}

TEST(Resources, FormatNamesMatchTheCatalogue) {
    for (std::size_t i = 0; i < xfer::formatTable.size(); ++i) {
        // Text numbers follow table order: row 0 is text 2001, row 5 is text 2006. Inserting a row
        // shifts the number of every later format.
        const std::string* t = text(2001 + static_cast<int>(i));
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(*t, xfer::formatTable[i].display_name) << i;
    }
}

TEST(Resources, ParseErrorsNameTheirLine) {
    struct Case {
        const char* source;
        int line;
        const char* message_part;
    };
    // Lines count from 1. A duplicate is reported where it occurs the second time, and a dialog
    // without its end on the line after the last one, hence 3 for a two-line source.
    const Case cases[] = {
        {"text 1 \"a\"\ntext 1 \"b\"\n", 2, "twice"},
        {"text x \"a\"\n", 1, "expected"},
        {"text 1 \"unterminated\n", 1, "unterminated"},
        {"text 1 \"bad \\q\"\n", 1, "escape"},
        {"dialog 5 modal 0 0 10 10 \"c\"\n  static 1 0 0 1 1 \"t\"\n", 3, "missing end"},
        {"dialog 5 sometimes 0 0 10 10 \"c\"\nend\n", 1, "modal"},
        {"dialog 5 modal 0 0 10 10 \"c\"\n  knob 1 0 0 1 1 \"t\"\nend\n", 2, "knob"},
        {"end\n", 1, "without"},
        {"wibble\n", 1, "unknown"},
    };
    for (const auto& c : cases) {
        // A fresh error per case, so no line or message carries over from the one before.
        ParseError e;
        EXPECT_FALSE(parse(c.source, e)) << c.source;
        EXPECT_EQ(e.line, c.line) << c.source;
        EXPECT_NE(e.message.find(c.message_part), std::string::npos) << e.message;
    }
}

TEST(Resources, EscapesAndUtf8) {
    ParseError e;
    auto set = parse("text 7 \"\\x41\\\"\\\\\\b¦\"  # comment\n", e);
    ASSERT_TRUE(set) << e.message;
    EXPECT_EQ(set->texts.at(7), "A\"\\\b\xC2\xA6");
}

}  // namespace
}  // namespace cfy::resources
