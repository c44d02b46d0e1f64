#include "ui/theme/scroll_area.h"

#include <algorithm>

#include "ui/theme/context.h"
#include "ui/theme/response.h"

namespace tav::ui {

namespace {

// Keys in the parent window's storage: the child window and its content size.
ImGuiID window_key(ImGuiID id) {
    return id ^ 0x51ED270Bu;
}
ImGuiID width_key(ImGuiID id) {
    return id ^ 0x2545F491u;
}
ImGuiID height_key(ImGuiID id) {
    return id ^ 0x6C8E9CF5u;
}
ImGuiID area_height_key(ImGuiID id) {
    return id ^ 0x3B9AC9FFu;
}

ImU32 faded(Color c, float opacity) {
    return c.with_alpha(opacity).packed();
}

}  // namespace

ThemedScrollScope::ThemedScrollScope(const ScrollArea& area) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    const ImGuiID id = parent->GetID(area.id.data(), area.id.data() + area.id.size());
    storage_key_ = id;
    ImGuiStorage* storage = parent->DC.StateStorage;
    auto* previous = static_cast<ImGuiWindow*>(storage->GetVoidPtr(window_key(id)));

    const float bar = design(ThemedScrollStyle::bar_width);
    const float margin = design(ThemedScrollStyle::inner_margin);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float content_w = storage->GetFloat(width_key(id), -1.0f);
    const float content_h = storage->GetFloat(height_key(id), -1.0f);

    ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    if (area.auto_shrink_height && content_h >= 0) {
        const bool hbar = area.horizontal && content_w > size.x;
        const float wanted = content_h + (hbar ? bar + margin : 0.0f);
        if ((parent->Flags & ImGuiWindowFlags_AlwaysAutoResize) != 0) {
            // A window that sizes itself offers only the height it had last frame, so
            // the area would grow by the space below it each frame. Its content's height
            // does not depend on the height given (unlike its width, which wraps text),
            // so the area takes it at once, up to what the screen can hold.
            const ImGuiStyle& st = g.Style;
            const float room = g.IO.DisplaySize.y - 2 * st.DisplaySafeAreaPadding.y -
                               (parent->DC.CursorPos.y - parent->Pos.y) - parent->WindowPadding.y;
            size.y = std::min(wanted, std::max(room, 1.0f));
        } else {
            size.y = std::min(size.y, wanted);
        }
    }
    if (area.auto_shrink_width && content_w >= 0) {
        const bool vbar = area.vertical && content_h > size.y;
        size.x = std::min(size.x, content_w + (vbar ? bar + margin : 0.0f));
    }
    size.x = std::max(std::min(size.x, area.max_width), 1.0f);
    size.y = std::max(std::min(size.y, area.max_height), 1.0f);

    // Which opacity the bars have: at rest, with the pointer over the area, or while the
    // pointer is on a bar or drags it. Judged by the window of the last frame.
    int level = 0;
    if (previous != nullptr && previous->WasActive) {
        const bool over_area =
            g.HoveredWindow != nullptr && ImGui::IsWindowChildOf(g.HoveredWindow, previous, false);
        bool on_bar = false;
        for (ImGuiAxis axis : {ImGuiAxis_X, ImGuiAxis_Y}) {
            const bool shown = axis == ImGuiAxis_X ? previous->ScrollbarX : previous->ScrollbarY;
            if (!shown) continue;
            if (g.ActiveId == ImGui::GetWindowScrollbarID(previous, axis)) on_bar = true;
            const ImRect r = ImGui::GetWindowScrollbarRect(previous, axis);
            if (over_area && r.Contains(g.IO.MousePos)) on_bar = true;
        }
        level = on_bar ? 2 : over_area ? 1 : 0;
    }
    const float bg = ThemedScrollStyle::background_opacity[level];
    const float handle = ThemedScrollStyle::handle_opacity[level];
    const Visuals& v = ui_state().style.visuals;
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, faded(v.extreme_background, bg));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, faded(palette::hover_border, handle));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, faded(palette::dim_text, handle));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, faded(palette::dim_text, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, raw(ThemedScrollStyle::handle_min_length));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);

    ImGuiWindowFlags flags = 0;
    if (area.horizontal) flags |= ImGuiWindowFlags_HorizontalScrollbar;
    if (!area.vertical) flags |= ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::BeginChild(id, size, false, flags);
    // A window that sizes itself follows its content a frame late: one more frame
    // whenever the area's height changed, also when no input wakes the window.
    if (storage->GetFloat(area_height_key(id), -1.0f) != size.y) {
        storage->SetFloat(area_height_key(id), size.y);
        if (ViewportHost* vp = ui_state().viewport) vp->request_repaint();
    }
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(5);

    ImGuiWindow* child = ImGui::GetCurrentWindow();
    storage->SetVoidPtr(window_key(id), child);
    // Focus rings and outlines of items at the area's edge may reach a little beyond it.
    const float clip_margin = raw(3);
    ImGui::PushClipRect(child->InnerClipRect.Min - ImVec2(clip_margin, clip_margin),
                        child->InnerClipRect.Max + ImVec2(clip_margin, clip_margin), false);
    // The inner margin keeps the content off the bar.
    if (child->ScrollbarY) {
        child->WorkRect.Max.x -= margin;
        child->ContentRegionRect.Max.x -= margin;
    }
    if (child->ScrollbarX) {
        child->WorkRect.Max.y -= margin;
        child->ContentRegionRect.Max.y -= margin;
    }
}

ThemedScrollScope::~ThemedScrollScope() {
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    const ImVec2 content = child->DC.CursorMaxPos - child->DC.CursorStartPos;
    ImGui::PopClipRect();
    ImGui::EndChild();
    ImGuiStorage* storage = ImGui::GetCurrentWindow()->DC.StateStorage;
    const float old_w = storage->GetFloat(width_key(storage_key_), -1.0f);
    const float old_h = storage->GetFloat(height_key(storage_key_), -1.0f);
    storage->SetFloat(width_key(storage_key_), content.x);
    storage->SetFloat(height_key(storage_key_), content.y);
    // A shrinking area takes its size from the content of the frame before; when that
    // changed, one more frame settles the layout.
    if (old_w != content.x || old_h != content.y) {
        if (ViewportHost* vp = ui_state().viewport) vp->request_repaint();
    }
}

}  // namespace tav::ui
