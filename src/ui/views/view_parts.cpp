#include "ui/views/view_parts.h"

#include <algorithm>
#include <cmath>

#include "ui/shell/key_codes.h"
#include "ui/theme/context.h"
#include "ui/theme/fields.h"
#include "ui/theme/text.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

constexpr float kBodySize = 14;
constexpr float kFieldHeight = 32;
constexpr float kNumberWidth = 72.8f;

float field_width() {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float wanted = design(560);
    return std::isfinite(avail) ? std::max(std::min(wanted, avail), 1.0f) : wanted;
}

// Several lines: the toolkit's multi-line edit with the theme's outline and ring.
Response memo_field(std::string_view id, std::string& text) {
    FieldOutlineScope outline;
    const float line = font_pixels(ui_state().style.text_style(TextStyle::Body));
    const float height = line * 4 + 2 * ImGui::GetStyle().FramePadding.y;
    const std::string label = "##" + std::string(id);
    const bool changed =
        ImGui::InputTextMultiline(label.c_str(), text.data(), text.capacity() + 1, ImVec2(field_width(), height),
                                  ImGuiInputTextFlags_CallbackResize, resize_string, &text);
    Response r = last_item_response(false);
    r.changed = changed;
    r.clicked = ImGui::IsItemClicked();
    if (r.held) r.has_focus = r.focus_visible = true;
    if (r.focus_visible) draw_focus_ring(r.rect);
    probe_widget("text_field", id, r);
    return r;
}

}  // namespace

Response view_label(std::string_view text, Color colour) {
    Response r = label(styled_text_copy(text, kBodySize), colour);
    probe_widget("label", text, r);
    return r;
}

void row_label(std::string_view text) {
    const StyledText styled = styled_text_copy(text, kBodySize);
    const float gap = std::max((design(kFieldHeight) - measure_text(styled.font, styled.text).y) / 2, 0.0f);
    // A group keeps the row's top where it was, so the next item starts level with it.
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, gap));
    Response r = label(styled);
    ImGui::EndGroup();
    probe_widget("label", text, r);
    ImGui::SameLine();
}

Response selectable_entry(std::string_view id, std::string_view text, bool selected, std::string_view tooltip) {
    const std::string label = std::string(text) + "##" + std::string(id);
    FontScope font(styled_text_copy(text, kBodySize).font);
    const bool clicked = ImGui::Selectable(label.c_str(), selected);
    Response r = last_item_response(clicked);
    if (!tooltip.empty()) hover_text(r, tooltip);
    probe_widget("selectable", text, r, selected, tooltip);
    return r;
}

Response bounded_number_field(std::string_view id, std::int64_t& value, std::int64_t lo, std::int64_t hi) {
    value = std::clamp(value, lo, hi);
    Response r = themed_number_field(
        NumberField{id, &value, static_cast<double>(lo), static_cast<double>(hi), 1, nullptr}, design(kNumberWidth));
    value = std::clamp(value, lo, hi);
    return r;
}

Response view_text_field(std::string_view id, std::string& text, std::string_view hint, bool multi_line) {
    if (multi_line) return memo_field(id, text);
    return themed_text_field(TextEdit{id, &text, hint, 0}, field_width());
}

bool confirmed_with_enter(const Response& field) {
    return field.lost_focus && ImGui::IsKeyPressed(keys::enter, false);
}

}  // namespace tav::ui
