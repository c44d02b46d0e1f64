/*
 * Measures and draws small text in the theme's fonts, and lays items out by moving ImGui's cursor
 * directly. A CenteredRow takes its origin and right edge from the window when it is built; next()
 * must then precede each item with that item's size. Its destructor hands the cursor back below
 * the line, so its scope decides where later items go.
 */
#include "ui/main_view/view_widgets.h"

#include <algorithm>
#include <string>

#include "ui/theme/fields.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

ImVec2 view_text_size(std::string_view text, float design_size) {
    return measure_text(theme_font(ui_state().style, design_size), text);
}

Response view_text(std::string_view text, float design_size, Color colour) {
    Response r = label(styled_text_copy(text, design_size), colour);
    probe_widget("text", text, r);
    return r;
}

void empty_note(std::string_view text, float space) {
    empty_state_message(text, space);
    Response r;
    // The note returns no response, so its rectangle is read from ImGui's last item, before
    // another item replaces it.
    r.rect = GImGui->LastItemData.Rect;
    probe_widget("text", text, r);
}

CenteredRow::CenteredRow(float line_height, bool wrap, float spacing)
    : line_height_(line_height), spacing_(spacing), wrap_(wrap) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    origin_ = w->DC.CursorPos;
    right_ = w->WorkRect.Max.x;
    x_ = origin_.x;
    y_ = origin_.y;
}

CenteredRow::~CenteredRow() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const float bottom = y_ + line_height_;
    w->DC.CursorPos = ImVec2(origin_.x, bottom + ImGui::GetStyle().ItemSpacing.y);
    w->DC.CursorPosPrevLine = ImVec2(x_, y_);
    w->DC.CursorMaxPos.y = std::max(w->DC.CursorMaxPos.y, bottom);
    w->DC.CurrLineSize.y = 0;
    w->DC.PrevLineSize.y = line_height_;
}

void CenteredRow::next(ImVec2 size) {
    float x = first_ ? x_ : x_ + spacing_;
    // The first item never wraps, even if too wide. With a right edge of 200, x at 150 and a width
    // of 60, 210 exceeds 200 and the item starts the next line.
    if (wrap_ && !first_ && x + size.x > right_) {
        y_ += line_height_ + ImGui::GetStyle().ItemSpacing.y;
        x = origin_.x;
    }
    first_ = false;
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->DC.CursorPos = ImVec2(std::floor(x), std::floor(y_ + (line_height_ - size.y) / 2));
    w->DC.CurrLineSize.y = 0;
    x_ = x + size.x;
}

ImRect CenteredRow::rest_of_line() const {
    const float x = first_ ? x_ : x_ + spacing_;
    return {ImVec2(x, y_), ImVec2(std::max(x, right_), y_ + line_height_)};
}

float CenteredRow::left_on_line() const {
    return std::max(0.0f, right_ - (first_ ? x_ : x_ + spacing_));
}

}  // namespace tav::ui
