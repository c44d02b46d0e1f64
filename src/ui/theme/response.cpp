/*
 * Turns one Dear ImGui item per call into a Response, and colours, marks and records widgets from
 * it. A custom widget goes through add_widget, which reserves the space, registers the item and
 * passes it to interact; a built-in one is read back by last_item_response. Both readers take the
 * disabled flag from the toolkit's last item, so no other item may be added in between.
 */
#include "ui/theme/response.h"

#include <algorithm>
#include <string>

#include "ui/theme/context.h"

namespace tav::ui {

ImU32 paint(Color c) {
    return ImGui::GetColorU32(c.packed());
}

float raw(float v) {
    return v * pixels_per_point();
}

float design(float v) {
    return design_pixels(v);
}

// Disabled wins over everything, and held or visibly focused wins over hovered. The reference
// points into the live style, so later edits to that style show through it.
const WidgetVisuals& visuals_for(const Response& r) {
    const Visuals& v = ui_state().style.visuals;
    if (!r.enabled) return v.noninteractive;
    if (r.held || r.focus_visible) return v.active;
    if (r.hovered) return v.hovered;
    return v.inactive;
}

void draw_focus_ring(const ImRect& rect) {
    const float stroke = raw(1.5f);
    // The stroke lies outside the grown rectangle: its centre line runs half a stroke out.
    ImRect ring = rect;
    // At 1 pixel per point this grows by 2 + 0.75 = 2.75, so the stroke covers 2 to 3.5 pixels
    // outside the widget.
    ring.Expand(raw(2.0f) + stroke / 2);
    ImGui::GetWindowDrawList()->AddRect(ring.Min, ring.Max, paint(palette::accent), raw(8.0f) + stroke / 2, 0,
                                        stroke);
}

Response interact(const ImRect& rect, ImGuiID id, ImGuiButtonFlags flags) {
    ImGuiContext& g = *GImGui;
    Response r;
    r.id = id;
    r.rect = rect;
    r.enabled = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
    bool hovered = false;
    bool held = false;
    const bool pressed =
        ImGui::ButtonBehavior(rect, id, &hovered, &held, flags | ImGuiButtonFlags_MouseButtonLeft);
    r.hovered = hovered;
    r.held = held;
    r.clicked = pressed && r.enabled;
    r.secondary_clicked = r.enabled && hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    r.double_clicked = r.enabled && hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    r.has_focus = g.NavId == id && g.NavWindow == g.CurrentWindow;
    // A mouse click can leave the focus here while the toolkit hides its highlight, so clicking
    // alone shows no ring.
    r.focus_visible = r.has_focus && !g.NavDisableHighlight;
    return r;
}

Response last_item_response(bool clicked) {
    ImGuiContext& g = *GImGui;
    Response r;
    r.id = g.LastItemData.ID;
    r.rect = g.LastItemData.Rect;
    r.enabled = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
    r.hovered = ImGui::IsItemHovered();
    r.held = ImGui::IsItemActive();
    r.clicked = clicked && r.enabled;
    r.secondary_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    // With nothing focused NavId is 0, and items without an id have 0 too; the zero test keeps
    // plain text from counting as focused.
    r.has_focus = r.id != 0 && g.NavId == r.id && g.NavWindow == g.CurrentWindow;
    r.focus_visible = r.has_focus && !g.NavDisableHighlight;
    r.changed = ImGui::IsItemEdited();
    r.lost_focus = ImGui::IsItemDeactivated();
    return r;
}

Response add_widget(std::string_view id_text, ImVec2 size, ImGuiButtonFlags flags, bool exact_size) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (!exact_size && (g.NextItemData.Flags & ImGuiNextItemDataFlags_HasWidth) != 0) {
        const float w = g.NextItemData.Width;
        // A negative width is measured back from the right edge: with 200 pixels left, -10 gives
        // 190, and never less than 1.
        size.x = w >= 0 ? w : std::max(1.0f, ImGui::GetContentRegionAvail().x + w);
    }
    const ImGuiID id = window->GetID(id_text.data(), id_text.data() + id_text.size());
    const ImRect rect(window->DC.CursorPos, window->DC.CursorPos + size);
    ImGui::ItemSize(size);
    Response r;
    r.rect = rect;
    if (!ImGui::ItemAdd(rect, id)) return r;
    return interact(rect, id, flags);
}

std::string_view visible_label(std::string_view label) {
    const std::size_t pos = label.find("##");
    return pos == std::string_view::npos ? label : label.substr(0, pos);
}

void probe_widget(std::string_view kind, std::string_view label, const Response& r, std::optional<bool> value,
                  std::string_view hover) {
    WidgetProbe* probe = ui_state().probe;
    if (probe == nullptr) return;
    WidgetRecord rec;
    rec.kind = kind;
    rec.label = label;
    rec.rect = r.rect;
    rec.id = r.id;
    rec.enabled = r.enabled;
    rec.hovered = r.hovered;
    rec.focused = r.has_focus;
    rec.held = r.held;
    rec.clicked = r.clicked;
    rec.value = value;
    rec.hover_text = hover;
    probe->add(std::move(rec));
}

void hover_text(const Response& r, std::string_view text) {
    if (text.empty() || !r.hovered) return;
    // The view need not end in a null byte, which %s requires. The fixed format keeps percent
    // signs in the text literal.
    const std::string owned(text);
    ImGui::SetTooltip("%s", owned.c_str());
}

void add_space(float pixels) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorPos.y += pixels;
    // The content bounds must grow too, or a gap at the end of a window would not count towards
    // its content size.
    window->DC.CursorMaxPos.y = ImMax(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

}  // namespace tav::ui
