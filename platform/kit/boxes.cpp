/*
 * Builds dialog templates in code and runs them through open_dialog_from, the same path that
 * resource dialogs take. A message box is wrapped into lines, laid out by box_template and run
 * modally by run_box, whose callback turns the closing event into an answer of 0, 1 or 2. Help is
 * built the same way from a fixed list of lines, while About comes from the resources and can open
 * Help on top of itself. In these callbacks a result of 0 closes the dialog and 1 keeps it open.
 */
#include "platform/kit/boxes.h"

#include <algorithm>

#include "platform/kit/model.h"

namespace cfy::kit {

namespace {

constexpr int k_box_text_width_cells = 56;
// input_control passes a control's id on as the event number, so the button at index i reaches the
// callback as event 101 + i.
constexpr int k_first_button = 101;

// Breaks a text into lines of at most `width` cells, at blanks where it can.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each turn takes one paragraph up to a newline. An empty paragraph in the middle gives an
    // empty line, but a newline at the very end adds none, because start then equals the size and
    // the loop stops.
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        while (para.size() > width) {
            // The search may hit the blank just past the limit, at index width, which still leaves
            // a full line. With width 5, "abcde fg" is cut at 5 into "abcde" and "fg". With no
            // blank, or only a leading one, the word is split at width so that the loop always
            // moves on.
            std::size_t cut = para.rfind(' ', width);
            if (cut == std::string_view::npos || cut == 0) cut = width;
            lines.emplace_back(para.substr(0, cut));
            // The blank at the cut is dropped, but a character at a forced cut is kept for the
            // next line.
            para.remove_prefix(std::min(para.size(), cut + (para[cut] == ' ' ? 1 : 0)));
        }
        lines.emplace_back(para);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    // An empty text still gives one empty line, so a box has at least one text row.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

const char* caption(BoxKind kind) {
    switch (kind) {
    case BoxKind::error: return "Error";
    case BoxKind::note: return "Note";
    case BoxKind::question: return "Question";
    }
    return "";
}

}  // namespace

resources::DialogTemplate box_template(BoxKind kind, const std::vector<std::string>& labels, std::string_view text) {
    resources::DialogTemplate t;
    t.number = k_box_dialog;
    t.modal = true;
    t.caption = caption(kind);
    auto lines = wrap(text, k_box_text_width_cells);
    const int width_units = (k_box_text_width_cells + 4) * 4;
    int y = 8;
    int line_id = 1000;
    for (const auto& line : lines) {
        resources::ControlTemplate c;
        c.kind = resources::ControlKind::static_text;
        c.id = line_id++;
        c.x = 8;
        c.y = y;
        c.width = k_box_text_width_cells * 4;
        c.height = 8;
        c.text = line;
        t.controls.push_back(std::move(c));
        y += 8;
    }
    y += 8;
    int shown = 0;
    for (const auto& l : labels) shown += l.empty() ? 0 : 1;
    const int button_width = 48;
    // Centres the row of buttons. The added 8 takes back the gap counted after the last button:
    // one button starts at (240 - 56 + 8) / 2 = 96 and ends at 144, three start at 40 and end at
    // 200.
    int x = (width_units - shown * (button_width + 8) + 8) / 2;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i].empty()) continue;
        resources::ControlTemplate b;
        b.kind = i == 0 ? resources::ControlKind::default_button : resources::ControlKind::button;
        // The id comes from the label's position, not from the buttons shown, so leaving out an
        // empty label does not change the answers of the others.
        b.id = k_first_button + static_cast<int>(i);
        b.x = x;
        b.y = y;
        b.width = button_width;
        b.height = 12;
        b.text = labels[i];
        t.controls.push_back(std::move(b));
        x += button_width + 8;
    }
    t.width = width_units;
    t.height = y + 20;
    t.x = 4;
    t.y = 24;
    return t;
}

int run_box(BoxKind kind, std::string_view first, std::string_view second, std::string_view third,
            std::string_view text) {
    std::vector<std::string> labels{std::string(first), std::string(second), std::string(third)};
    if (Backend* b = backend()) b->box_shown(static_cast<int>(kind), std::string(text));
    // The answer starts at 2 so that a box ended without any button, as when the kit terminates
    // under it, counts as cancelled. The callback holds it by reference, which relies on the modal
    // call below returning only after its loop has ended.
    int answer = 2;
    auto callback = [&answer](int event, EventRecord&) {
        if (event >= k_first_button && event < k_first_button + 3) {
            answer = event - k_first_button;
            return 0;
        }
        if (event == k_event_cancel || event == k_event_close) {
            answer = 2;
            return 0;
        }
        return 1;
    };
    if (!open_dialog_from(k_kind_modal, box_template(kind, labels, text), callback)) return 2;
    return answer;
}

const std::vector<std::string>& help_lines() {
    static const std::vector<std::string> lines{
        "Keys everywhere",
        "  Tab, Shift+Tab   move between controls",
        "  Enter            press the focused or the default button",
        "  Space            toggle a check box, select a list row",
        "  Arrows           move in a list or a menu",
        "  Esc              cancel the dialog",
        "  Alt+letter       press the marked control, else open that menu",
        "  F10              open the menu bar;  F1 help;  Alt+F4 exit",
        "  Ctrl+Shift+T     Trace Options (a terminal sends it as Ctrl+T)",
        "Screens",
        "  Control          mode, settings summary, Connect and Exit",
        "  Set Communications  line, port, speed, dialling, password",
        "  Set Translators  source and target formats and direction",
        "  Select Files     both sides' files; Convert + Transfer",
        "  Conversion Status  progress of a transfer; Stop",
        "  Answer Status    the remote Macintosh driving this PC",
        "  Options menu     display, file control and Fast Open",
    };
    return lines;
}

void run_help() {
    // Help that is already open is raised rather than opened a second time.
    if (const WindowId open = kit_find_dialog(k_help_dialog)) {
        kit_bring_to_front(open);
        return;
    }
    resources::DialogTemplate t;
    t.number = k_help_dialog;
    t.modal = true;
    t.caption = "Help";
    t.x = 4;
    t.y = 16;
    t.width = 280;
    // The 40 covers 8 above the lines, 8 before the button, its height of 12 and 12 below it.
    t.height = 8 * static_cast<int>(help_lines().size()) + 40;
    int y = 8;
    int id = 1000;
    for (const auto& line : help_lines()) {
        resources::ControlTemplate c;
        c.id = id++;
        c.x = 8;
        c.y = y;
        c.width = 264;
        c.height = 8;
        c.text = line;
        t.controls.push_back(std::move(c));
        y += 8;
    }
    resources::ControlTemplate ok;
    ok.kind = resources::ControlKind::default_button;
    ok.id = k_event_ok;
    ok.x = 116;
    ok.y = y + 8;
    ok.width = 48;
    ok.height = 12;
    ok.text = "OK";
    t.controls.push_back(ok);
    // A modal loop inside a wait would hold up the operation that waits; there the help
    // floats over it instead, and closes the same way.
    open_dialog_from(processing_events() ? k_kind_modeless : k_kind_modal, t,
                     [](int event, EventRecord&) { return event == k_event_ok || event == k_event_cancel ? 0 : 1; });
}

void run_about() {
    const resources::DialogTemplate* tmpl = resources::dialog(k_about_dialog);
    if (!tmpl) return;
    open_dialog_from(k_kind_modal, *tmpl, [tmpl](int event, EventRecord&) {
        if (event == k_event_cancel) return 0;
        // An event number is looked up as a control id; events that match no control leave the
        // dialog open.
        const resources::ControlTemplate* c = tmpl->find(event);
        if (!c) return 1;
        if (c->text.find("Help") != std::string::npos) {
            // Runs inside this callback, so the About dialog stays alive beneath the help and is
            // still open when it closes.
            run_help();
            return 1;
        }
        return c->text.find("Cancel") != std::string::npos ? 0 : 1;
    });
}

}  // namespace cfy::kit
