/*
 * Draws the labels and hints of the editor forms and measures the room left in a row. The three
 * text functions also report what they placed to the widget probe under the text itself. row_label
 * lays out its item by hand to match the height of a field, while the others leave layout to the
 * theme's label and wrapped_text.
 */
#include "ui/editors/form_parts.h"

#include <algorithm>
#include <cmath>

#include "ui/theme/context.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui::editor_parts {

Response row_label(std::string_view text, Color colour, float design_size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const StyledText styled = styled_text_copy(text, design_size);
    const ImVec2 size = measure_text(styled.font, styled.text);
    const float row = std::max(design(kRowHeight), size.y);
    // The item is as tall as a field, its text in the middle.
    const ImVec2 at = window->DC.CursorPos;
    const ImRect bb(at, ImVec2(at.x + size.x, at.y + row));
    ImGui::ItemSize(ImVec2(size.x, row));
    Response r;
    r.rect = bb;
    // ItemAdd is false when the label is clipped: it is then neither drawn nor hovered, yet its
    // space stays reserved and the probe still gets its rectangle.
    if (ImGui::ItemAdd(bb, 0)) {
        r.hovered = ImGui::IsItemHovered();
        draw_text(window->DrawList, styled.font, ImVec2(at.x, at.y + (row - size.y) / 2), paint(colour),
                  styled.text);
    }
    probe_widget("label", text, r);
    return r;
}

Response plain_label(std::string_view text, Color colour, float design_size) {
    Response r = label(styled_text_copy(text, design_size), colour);
    probe_widget("label", text, r);
    return r;
}

void hint_line(std::string_view text) {
    const Response r = wrapped_text(text, 12, palette::dim_text, false);
    probe_widget("label", text, r);
}

float available_width(float fallback) {
    const float avail = ImGui::GetContentRegionAvail().x;
    return std::isfinite(avail) ? avail : fallback;
}

}  // namespace tav::ui::editor_parts
