/*
 * Lays things out by editing the current ImGui window's cursor, work rectangle and draw channels
 * directly. Panels take strips off one shared rectangle, so the order of the begin calls decides
 * which bar owns a corner, and the central panel comes last. The two scope types save window state
 * on construction and put it back on destruction, so they must nest strictly and end in the window
 * they began in. The row helpers only move the cursor ahead of the next item.
 */
#include "ui/theme/layout.h"

#include <algorithm>
#include <cmath>

#include "ui/theme/context.h"
#include "ui/theme/text.h"

namespace tav::ui {

PanelLayout::PanelLayout() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    remaining_ = ImRect(vp->WorkPos, vp->WorkPos + vp->WorkSize);
}

void PanelLayout::begin(const char* id, const ImRect& rect, const Frame& frame) {
    const float ppp = pixels_per_point();
    ImGui::SetNextWindowPos(rect.Min);
    // ImGui reads a zero size as auto-fit, so a panel squeezed to nothing would otherwise grow to
    // its content.
    ImGui::SetNextWindowSize(ImMax(rect.GetSize(), ImVec2(1, 1)));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.fill.packed());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(frame.margin_x * ppp, frame.margin_y * ppp));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    // The style's usual minimum would widen a thin bar beyond its strip.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    // Begin has already taken these values; popping now keeps them from windows opened inside the
    // panel.
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor();
}

void PanelLayout::begin_top(const char* id, float height, const Frame& frame) {
    // Clamped to what is left: with 30 pixels remaining, a height of 40 gives a 30-pixel bar and
    // leaves an empty rectangle.
    const ImRect r(remaining_.Min,
                   ImVec2(remaining_.Max.x, ImMin(remaining_.Min.y + height, remaining_.Max.y)));
    remaining_.Min.y = r.Max.y;
    begin(id, r, frame);
}

void PanelLayout::begin_bottom(const char* id, float height, const Frame& frame) {
    const ImRect r(ImVec2(remaining_.Min.x, ImMax(remaining_.Max.y - height, remaining_.Min.y)),
                   remaining_.Max);
    remaining_.Max.y = r.Min.y;
    begin(id, r, frame);
}

void PanelLayout::begin_left(const char* id, float width, const Frame& frame) {
    const ImRect r(remaining_.Min,
                   ImVec2(ImMin(remaining_.Min.x + width, remaining_.Max.x), remaining_.Max.y));
    remaining_.Min.x = r.Max.x;
    begin(id, r, frame);
}

void PanelLayout::begin_right(const char* id, float width, const Frame& frame) {
    const ImRect r(ImVec2(ImMax(remaining_.Max.x - width, remaining_.Min.x), remaining_.Min.y),
                   remaining_.Max);
    remaining_.Max.x = r.Min.x;
    begin(id, r, frame);
}

void PanelLayout::begin_central(const char* id, const Frame& frame) {
    // Leaves remaining_ as it is, so a panel begun afterwards would overlap this one.
    begin(id, remaining_, frame);
}

void PanelLayout::end_panel() {
    ImGui::End();
}

FrameScope::FrameScope(const Frame& frame) : frame_(frame) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float ppp = pixels_per_point();
    const float mx = frame.margin_x * ppp;
    const float my = frame.margin_y * ppp;
    // The fill's size is known only once the content is laid out, so content goes to channel 1 and
    // the fill later to channel 0, which merges beneath it.
    splitter_.Split(window->DrawList, 2);
    splitter_.SetCurrentChannel(window->DrawList, 1);
    start_ = window->DC.CursorPos;
    saved_work_max_x_ = window->WorkRect.Max.x;
    saved_content_max_x_ = window->ContentRegionRect.Max.x;
    window->WorkRect.Max.x -= mx;
    window->ContentRegionRect.Max.x -= mx;
    window->DC.CursorPos += ImVec2(mx, my);
    // The group makes later lines start at the inset cursor too, and measures the content for the
    // destructor.
    ImGui::BeginGroup();
}

FrameScope::~FrameScope() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::EndGroup();
    const float ppp = pixels_per_point();
    const ImRect content(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    window->WorkRect.Max.x = saved_work_max_x_;
    window->ContentRegionRect.Max.x = saved_content_max_x_;
    const ImRect outer(start_, content.Max + ImVec2(frame_.margin_x * ppp, frame_.margin_y * ppp));
    splitter_.SetCurrentChannel(window->DrawList, 0);
    window->DrawList->AddRectFilled(outer.Min, outer.Max, paint(frame_.fill));
    splitter_.Merge(window->DrawList);
    // The frame, margins included, is one item of the layout where it began.
    window->DC.CursorPos = start_;
    ImGui::ItemSize(outer.GetSize());
    ImGui::ItemAdd(outer, 0);
}

ChildArea::ChildArea(const ImRect& rect) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    saved_cursor_ = w->DC.CursorPos;
    // Restored at the end so that items in the area don't extend the window's content size.
    saved_max_pos_ = w->DC.CursorMaxPos;
    saved_work_ = w->WorkRect;
    saved_content_ = w->ContentRegionRect;
    saved_line_start_ = w->DC.CursorPosPrevLine;
    saved_line_height_ = w->DC.CurrLineSize.y;
    ImGui::PushClipRect(rect.Min, rect.Max, true);
    w->WorkRect = rect;
    w->ContentRegionRect = rect;
    w->DC.CursorPos = rect.Min;
    w->DC.CurrLineSize.y = 0;
}

ChildArea::~ChildArea() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    ImGui::PopClipRect();
    w->WorkRect = saved_work_;
    w->ContentRegionRect = saved_content_;
    w->DC.CursorPos = saved_cursor_;
    w->DC.CursorMaxPos = saved_max_pos_;
    w->DC.CursorPosPrevLine = saved_line_start_;
    w->DC.CurrLineSize.y = saved_line_height_;
}

RightToLeft::RightToLeft(const ImRect& area, float spacing)
    : area_(area), spacing_(spacing), right_(area.Max.x) {}

void RightToLeft::next(ImVec2 size) {
    // With a right edge of 300 and spacing 8, widths 50 and 40 start at 250 and 202.
    right_ -= (first_ ? 0.0f : spacing_) + size.x;
    first_ = false;
    ImGui::SetCursorScreenPos(ImVec2(right_, area_.Min.y + (area_.GetHeight() - size.y) / 2));
    ImGui::SetNextItemWidth(size.x);
}

void centre_row(float width) {
    const float avail = ImGui::GetContentRegionAvail().x;
    if (!std::isfinite(avail)) return;
    const float ppp = pixels_per_point();
    // Rounded in points, then scaled back: 400 pixels available, width 300 and 2 pixels per point
    // give 25 points, or 50 pixels.
    const float indent = round_to_32th(std::max(0.0f, (avail - width) / ppp / 2));
    if (indent > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent * ppp);
}

void WrapRow::next(float width) {
    if (first_) {
        first_ = false;
        return;
    }
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // ImGui has already moved to a new row, so wrapping means doing nothing. After an item ending
    // at 180 with spacing 8 and an edge at 300, a width of 100 fits (288) and 120 wraps (308).
    const float x = w->DC.CursorPosPrevLine.x + ImGui::GetStyle().ItemSpacing.x;
    if (x + width <= w->WorkRect.Max.x) ImGui::SameLine();
}

}  // namespace tav::ui
