/*
 * Turns a line-based resource text into texts, a menu bar, accelerators and dialog templates. Each
 * line is split into tokens, and the parser's stack of open blocks decides whether it is read as a
 * top-level entry, a menu entry or a dialog control. The first error stops the parse and is
 * reported with its line number. program() parses the embedded text once and keeps the result for
 * the rest of the run; text() and dialog() look numbers up in it and give null for unknown ones.
 */
#include "resources/resources.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace cfy::resources {

extern const unsigned char k_resource_source[];
extern const std::size_t k_resource_source_size;

bool ControlTemplate::has_flag(std::string_view flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Gives the first control with that id. Controls with id -1 may occur more than once, so looking
// up -1 finds just the first of them.
const ControlTemplate* DialogTemplate::find(int id) const {
    for (const auto& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

namespace {

// Splits one line into tokens: bare words, or quoted strings with their escapes decoded.
struct Token {
    std::string text;
    bool quoted = false;
};

// Gives -1 for a character that is no hex digit, which the \x escape uses to detect a bad or
// cut-off pair.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the line's tokens to out; on false, why holds the reason and out may hold the tokens
// read so far. An empty or comment-only line succeeds with no tokens.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& why) {
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Tested only where a token starts, so a # inside a quoted string or in the middle of a
        // bare word is kept as text.
        if (c == '#') return true;  // a comment runs to the end of the line
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    t.text += d;
                    continue;
                }
                // A backslash as the line's last character leaves closed false, so it is reported
                // as an unterminated string.
                if (i >= line.size()) break;
                char e = line[i++];
                switch (e) {
                case 'n': t.text += '\n'; break;
                case 't': t.text += '\t'; break;
                case 'b': t.text += '\b'; break;
                case '"': t.text += '"'; break;
                case '\\': t.text += '\\'; break;
                case 'x': {
                    // Both digits are checked against the end of the line before they are read.
                    // For \x41 the values are 4 and 1, giving 4 * 16 + 1 = 65, the letter A.
                    int hi = i < line.size() ? hex_value(line[i]) : -1;
                    int lo = i + 1 < line.size() ? hex_value(line[i + 1]) : -1;
                    if (hi < 0 || lo < 0) {
                        why = "bad \\x escape";
                        return false;
                    }
                    t.text += static_cast<char>(hi * 16 + lo);
                    i += 2;
                    break;
                }
                default: why = std::string("unknown escape \\") + e; return false;
                }
            }
            if (!closed) {
                why = "unterminated string";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text += line[i++];
        }
        out.push_back(std::move(t));
    }
    return true;
}

// Takes the token only if the whole of it is a decimal number that fits an int: "-1" passes, while
// "12x", "+5" and a quoted "12" do not. The test of p against last is what rejects trailing
// characters.
bool to_int(const Token& t, int& value) {
    if (t.quoted) return false;
    const char* first = t.text.data();
    const char* last = first + t.text.size();
    auto [p, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && p == last;
}

std::optional<ControlKind> control_kind(std::string_view word) {
    static const std::pair<std::string_view, ControlKind> kinds[] = {{"static", ControlKind::static_text},
                                                                     {"button", ControlKind::button},
                                                                     {"defbutton", ControlKind::default_button},
                                                                     {"check", ControlKind::check},
                                                                     {"radio", ControlKind::radio},
                                                                     {"edit", ControlKind::edit},
                                                                     {"list", ControlKind::list},
                                                                     {"group", ControlKind::group}};
    for (const auto& [name, kind] : kinds)
        if (name == word) return kind;
    return std::nullopt;
}

// Parses one source and is then used up, because run() moves the result out. m_popup and m_dialog
// point into m_set and are set while the matching block is open, so nothing may move their targets
// during that time.
class Parser {
public:
    explicit Parser(ParseError& error) : m_error(error) {}

    std::optional<ResourceSet> run(std::string_view source) {
        std::size_t start = 0;
        // The comparison is <= so that an empty source or an empty last line still counts as a
        // line. For "a\nb", of size 3, start takes the values 0 and 2 and then 4, which ends the
        // loop.
        while (start <= source.size()) {
            std::size_t end = source.find('\n', start);
            if (end == std::string_view::npos) end = source.size();
            ++m_line;
            if (!line(source.substr(start, end - start))) return std::nullopt;
            start = end + 1;
        }
        // A block still open at the end of the source is an error, reported at the last line.
        if (!m_stack.empty()) {
            fail("missing end");
            return std::nullopt;
        }
        return std::move(m_set);
    }

private:
    enum class Scope { menu, popup, dialog };

    // Returns false so that a caller can record the error and give up in one statement.
    bool fail(std::string message) {
        m_error.line = m_line;
        m_error.message = std::move(message);
        return false;
    }

    bool line(std::string_view text) {
        std::vector<Token> t;
        std::string why;
        if (!tokenize(text, t, why)) return fail(why);
        if (t.empty()) return true;
        const std::string& word = t[0].text;
        // Tested before the scopes, because the same word closes a menu, a popup and a dialog.
        if (word == "end") return end_scope();
        if (m_stack.empty()) return top_level(t);
        if (m_stack.back() == Scope::dialog) return control(t);
        return menu_entry(t);
    }

    bool end_scope() {
        if (m_stack.empty()) return fail("end without a block");
        // Once the pointer is cleared, the entries that follow go to the menu bar again.
        if (m_stack.back() == Scope::popup) m_popup = nullptr;
        if (m_stack.back() == Scope::dialog) m_dialog = nullptr;
        m_stack.pop_back();
        return true;
    }

    bool top_level(const std::vector<Token>& t) {
        const std::string& word = t[0].text;
        int number = 0;
        if (word == "text") {
            if (t.size() != 3 || !to_int(t[1], number) || !t[2].quoted) return fail("text NUMBER \"TEXT\" expected");
            // emplace does not overwrite, so a number that is already there shows up as a failed
            // insertion.
            if (!m_set.texts.emplace(number, t[2].text).second) return fail("text " + t[1].text + " defined twice");
            return true;
        }
        if (word == "menu") {
            if (t.size() != 2 || !to_int(t[1], number)) return fail("menu NUMBER expected");
            // The menu's number is checked but not stored: entries of each menu block are added to
            // the one menu bar.
            m_stack.push_back(Scope::menu);
            return true;
        }
        if (word == "accel") {
            // Both numbers are read into the same variable. The command is read last, so it is the
            // value left for the accelerator; the menu number is only checked for form.
            if (t.size() != 4 || !to_int(t[1], number) || !to_int(t[3], number))
                return fail("accel MENU KEY COMMAND expected");
            m_set.accelerators.push_back({t[2].text, number});
            return true;
        }
        if (word == "dialog") return dialog(t);
        return fail("unknown entry '" + word + "'");
    }

    bool dialog(const std::vector<Token>& t) {
        DialogTemplate d;
        if (t.size() < 8 || !to_int(t[1], d.number) || !to_int(t[3], d.x) || !to_int(t[4], d.y) ||
            !to_int(t[5], d.width) || !to_int(t[6], d.height) || !t[7].quoted)
            return fail("dialog NUMBER modal|modeless X Y W H \"CAPTION\" expected");
        if (t[2].text != "modal" && t[2].text != "modeless") return fail("modal or modeless expected");
        d.modal = t[2].text == "modal";
        d.caption = t[7].text;
        for (std::size_t i = 8; i < t.size(); ++i) d.flags.push_back(t[i].text);
        auto [it, fresh] = m_set.dialogs.emplace(d.number, std::move(d));
        if (!fresh) return fail("dialog " + t[1].text + " defined twice");
        // A map keeps its elements in place when others are added, so this pointer stays good
        // until the block ends.
        m_dialog = &it->second;
        m_stack.push_back(Scope::dialog);
        return true;
    }

    bool control(const std::vector<Token>& t) {
        ControlTemplate c;
        auto kind = control_kind(t[0].text);
        if (!kind) return fail("unknown control kind '" + t[0].text + "'");
        if (t.size() < 7 || !to_int(t[1], c.id) || !to_int(t[2], c.x) || !to_int(t[3], c.y) || !to_int(t[4], c.width) ||
            !to_int(t[5], c.height) || !t[6].quoted)
            return fail("KIND ID X Y W H \"TEXT\" expected");
        c.kind = *kind;
        c.text = t[6].text;
        for (std::size_t i = 7; i < t.size(); ++i) c.flags.push_back(t[i].text);
        // Id -1 is exempt from the check for duplicates, so a dialog can have several controls
        // that share it.
        if (m_dialog->find(c.id) && c.id != -1) return fail("control " + t[1].text + " defined twice");
        m_dialog->controls.push_back(std::move(c));
        return true;
    }

    bool menu_entry(const std::vector<Token>& t) {
        const std::string& word = t[0].text;
        // Inside a popup, entries go to that popup's list. The menu bar therefore does not grow
        // while m_popup points into it, which matters because growth could move its elements.
        std::vector<MenuItem>& target = m_popup ? m_popup->items : m_set.menu_bar;
        if (word == "separator") {
            target.push_back(MenuItem{});
            return true;
        }
        MenuItem item;
        if (t.size() < 3 || !to_int(t[1], item.command) || !t[2].quoted)
            return fail(word + " NUMBER \"TEXT\" expected");
        item.text = t[2].text;
        // Flags are checked before the entry's word, so a misspelt flag is the error reported when
        // both are wrong.
        for (std::size_t i = 3; i < t.size(); ++i) {
            if (t[i].text == "grayed") item.grayed = true;
            else if (t[i].text == "checked") item.checked = true;
            else return fail("unknown menu flag '" + t[i].text + "'");
        }
        if (word == "item") {
            target.push_back(std::move(item));
            return true;
        }
        // Popups nest one level deep: a popup inside a popup falls through to the error below.
        if (word == "popup" && !m_popup) {
            m_set.menu_bar.push_back(std::move(item));
            m_popup = &m_set.menu_bar.back();
            m_stack.push_back(Scope::popup);
            return true;
        }
        return fail("item, popup or separator expected");
    }

    ParseError& m_error;
    int m_line = 0;
    ResourceSet m_set;
    std::vector<Scope> m_stack;
    MenuItem* m_popup = nullptr;
    DialogTemplate* m_dialog = nullptr;
};

}  // namespace

std::optional<ResourceSet> parse(std::string_view source, ParseError& error) { return Parser(error).run(source); }

const ResourceSet& program() {
    // A local static is set up once, at the first call, even if several threads arrive together.
    // The set is constant from then on, so pointers given out by text() and dialog() stay good
    // until the program ends.
    static const ResourceSet set = [] {
        ParseError error;
        std::string_view source(reinterpret_cast<const char*>(k_resource_source), k_resource_source_size);
        auto parsed = parse(source, error);
        if (!parsed) {
            std::fprintf(stderr, "resources/cfywin.rc line %d: %s\n", error.line, error.message.c_str());
            // There is nothing to fall back on without the resources, so the program stops after
            // naming the faulty line.
            std::abort();
        }
        return std::move(*parsed);
    }();
    return set;
}

const std::string* text(int number) {
    const auto& texts = program().texts;
    auto it = texts.find(number);
    return it == texts.end() ? nullptr : &it->second;
}

const DialogTemplate* dialog(int number) {
    const auto& dialogs = program().dialogs;
    auto it = dialogs.find(number);
    return it == dialogs.end() ? nullptr : &it->second;
}

}  // namespace cfy::resources
