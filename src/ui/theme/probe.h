#pragma once
// A record of what each shared widget showed in a frame: its accessible name, kind,
// rectangle and state. Dear ImGui 1.86 has no accessibility layer, so this is where the
// names the widgets report end up; tests read it to find and press widgets by name.
// UI thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/imgui_inc.h"

namespace tav::ui {

struct WidgetRecord {
    std::string kind;   // "button", "primary_button", "chip", "command_button", "switch", ...
    std::string label;  // the accessible name
    ImRect rect;
    ImGuiID id = 0;
    bool enabled = true;
    bool hovered = false;
    bool focused = false;
    bool held = false;
    bool clicked = false;
    std::optional<bool> value;  // on/off of a switch, selected state of a chip
    std::string hover_text;
};

class WidgetProbe {
  public:
    void clear() { records_.clear(); }
    void add(WidgetRecord record) { records_.push_back(std::move(record)); }
    [[nodiscard]] const std::vector<WidgetRecord>& records() const { return records_; }
    // The last widget of this frame with the accessible name, or null.
    [[nodiscard]] const WidgetRecord* find(std::string_view label) const {
        for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
            if (it->label == label) return &*it;
        }
        return nullptr;
    }

  private:
    std::vector<WidgetRecord> records_;
};

}  // namespace tav::ui
