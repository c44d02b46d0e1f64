#pragma once
// What happened to one widget in this frame, and the pieces every shared widget is drawn
// with: the visuals of its interaction state, the focus ring, the probe record. UI thread,
// inside a frame.
#include <optional>
#include <string>
#include <string_view>

#include "ui/imgui_inc.h"
#include "ui/theme/style.h"

namespace tav::ui {

struct Response {
    ImGuiID id = 0;
    ImRect rect;
    bool enabled = true;
    bool hovered = false;
    bool held = false;     // pressed on it and not yet released
    bool clicked = false;  // primary click or keyboard activation
    bool secondary_clicked = false;
    bool double_clicked = false;
    bool drag_started = false;
    bool has_focus = false;      // keyboard focus (also right after a click on it)
    bool focus_visible = false;  // focus the user navigates with: shows the ring
    bool changed = false;        // its value changed in this frame
    bool lost_focus = false;     // a field stopped being edited
};

// The toolkit's packed colour with the current disabled fade applied.
ImU32 paint(Color c);

// Pixels of `v` raw points, and of `v` design points.
float raw(float v);
float design(float v);

// The visuals of a widget's state: active while held or showing focus, hovered,
// inactive, or non-interactive when disabled.
const WidgetVisuals& visuals_for(const Response& r);

// The keyboard-focus mark: the rectangle grown by 2 points, a 1.5-point accent stroke
// outside it with corner radius 8.
void draw_focus_ring(const ImRect& rect);

// Button behaviour over an item already added at `rect`.
Response interact(const ImRect& rect, ImGuiID id, ImGuiButtonFlags flags = 0);

// The response of the toolkit's last item (a built-in widget such as a selectable row).
Response last_item_response(bool clicked);

// Adds an item of `size` at the cursor (with the layout's spacing) and interacts with it.
// A width set for the next item (ImGui::SetNextItemWidth) replaces the width, so a
// caller or a layout can give a button an exact width. Returns a response with id 0
// when the item is clipped away.
Response add_widget(std::string_view id_text, ImVec2 size, ImGuiButtonFlags flags = 0,
                    bool exact_size = false);

// The visible part of a label ("text##id" shows "text").
std::string_view visible_label(std::string_view label);

// Records the widget in the context's probe, when one is installed.
void probe_widget(std::string_view kind, std::string_view label, const Response& r,
                  std::optional<bool> value = std::nullopt, std::string_view hover_text = {});

// Shows `text` as the hover text of the last widget while the pointer rests on it.
void hover_text(const Response& r, std::string_view text);

// Moves the cursor down by `pixels` without item spacing.
void add_space(float pixels);

}  // namespace tav::ui
