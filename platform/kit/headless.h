// The headless backend: tests queue input, the kit delivers it, and everything the
// program shows is recorded for the test to read.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/kit/model.h"

namespace cfy::kit {

struct RecordedBox {
    int kind = 0;  // 0 error, 1 note, 2 question
    std::string text;
};

class HeadlessBackend final : public Backend {
public:
    using Action = std::function<void()>;

    // Installs itself as the kit's backend and resets the kit; uninstalls on destruction.
    HeadlessBackend();
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    // ---- input, delivered in order by the next loop turns
    void push(Action action);
    void press(int resource, int control_id);  // a button of the top dialog `resource`
    void select(int resource, int control_id, int row, bool double_click = false);
    void edit(int resource, int control_id, const std::string& text);
    void dialog_event(int resource, int event, EventRecord record = {});
    void key(int resource, int key, bool shift = false, bool control = false);  // resource 0: main window
    void menu(int command);
    void answer_box(int button);  // 0, 1, 2 (2 is Esc)
    void close(int resource);     // the window frame's close
    // input queued after this reaches only a blocking wait (a modal loop), not kit_process_events
    void hold();

    // ---- recorded
    int beeps = 0;
    std::vector<RecordedBox> boxes;
    int starved = 0;  // modal loops that found no input and were cancelled
    bool ended = false;
    [[nodiscard]] bool queue_empty() const { return m_queue.empty(); }

    void pump(int timeout_ms) override;
    void beep() override { ++beeps; }
    void redraw() override {}
    int text_width(std::string_view text) override;
    void terminated() override { ended = true; }
    void box_shown(int kind, const std::string& text) override {
        if (on_box) on_box(kind, text);
        else boxes.push_back({kind, text});
    }
    // Where boxes go instead of `boxes` (a program without a terminal shows them as text).
    std::function<void(int kind, const std::string& text)> on_box;

private:
    struct Entry {
        Action action;
        bool hold = false;
    };
    std::deque<Entry> m_queue;
};

// The top open dialog made from `resource`, 0 when none.
[[nodiscard]] WindowId top_dialog(int resource);

}  // namespace cfy::kit
