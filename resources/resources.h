// The program's resources: numbered texts, menu 9001 with its accelerators, and dialog
// templates, parsed once from the embedded resource source.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cfy::resources {

enum class ControlKind { static_text, button, default_button, check, radio, edit, list, group };

struct ControlTemplate {
    ControlKind kind = ControlKind::static_text;
    int id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string text;
    std::vector<std::string> flags;  // notify, multiple, password, disabled, ...
    [[nodiscard]] bool has_flag(std::string_view flag) const;
};

struct DialogTemplate {
    int number = 0;
    bool modal = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string caption;
    std::vector<std::string> flags;
    std::vector<ControlTemplate> controls;
    [[nodiscard]] const ControlTemplate* find(int id) const;
};

struct MenuItem {
    int command = 0;  // 0 for a separator
    std::string text;
    bool grayed = false;
    bool checked = false;
    std::vector<MenuItem> items;  // a drop-down menu when not empty
    [[nodiscard]] bool is_popup() const { return !items.empty(); }
};

struct Accelerator {
    std::string key;  // "F1", "Alt+F4", "Ctrl+Shift+T", ...
    int command = 0;
};

struct ResourceSet {
    std::map<int, std::string> texts;
    std::vector<MenuItem> menu_bar;
    std::vector<Accelerator> accelerators;
    std::map<int, DialogTemplate> dialogs;
};

struct ParseError {
    int line = 0;
    std::string message;
};

// Parses resource source text; returns the set, or the first error found.
[[nodiscard]] std::optional<ResourceSet> parse(std::string_view source, ParseError& error);

// The program's own resources, parsed from the embedded source at first use. A fault in
// the embedded source is a build fault: the tests parse it.
[[nodiscard]] const ResourceSet& program();

[[nodiscard]] const std::string* text(int number);
[[nodiscard]] const DialogTemplate* dialog(int number);

}  // namespace cfy::resources
