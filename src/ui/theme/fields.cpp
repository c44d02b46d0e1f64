/*
 * Draws the shared input fields and handles the keyboard for list rows on top of Dear ImGui. A
 * field runs the toolkit's widget with its border and nav mark suppressed, turns the last item
 * into a Response, then paints its own outline from the style's visuals and reports to the probe.
 * The outline override has to last until that painting is done, while the pushed frame style ends
 * before it. List helpers read keys through key_pressed, which records taken keys in the context's
 * UiState, so two widgets do not act on one press in the same frame.
 */
#include "ui/theme/fields.h"

#include <algorithm>
#include <cmath>

#include "ui/theme/context.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

// The response of a field the toolkit just added: editing it counts as focus.
Response field_response(bool changed) {
    // Reads the toolkit's last item, so it has to run right after the widget call, before anything
    // else is submitted.
    Response r = last_item_response(false);
    r.changed = changed;
    r.clicked = ImGui::IsItemClicked();
    if (r.held) {
        r.has_focus = true;
        r.focus_visible = true;
    }
    return r;
}

void draw_field_outline(const Response& r) {
    const WidgetVisuals& v = visuals_for(r);
    ImGui::GetWindowDrawList()->AddRect(r.rect.Min, r.rect.Max, paint(v.outline), raw(v.rounding), 0,
                                        raw(v.outline_width));
}

// The frame the toolkit draws for a field, without its own border and nav mark: the
// field draws its outline and ring itself.
struct FieldFrame {
    // The toolkit makes a frame as high as the font plus twice the vertical padding: for a height
    // of 32 and a 14 pixel font the padding is 9, and 14 + 18 gives 32. A font taller than the
    // height gets no padding and the frame grows with it. The font has to be set before this is
    // built.
    FieldFrame(float height, float padding_x) {
        const float font_px = ImGui::GetFontSize();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(padding_x, std::max(0.0f, (height - font_px) / 2)));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_NavHighlight, IM_COL32(0, 0, 0, 0));
    }
    // The counts match the constructor: one colour and two style variables.
    ~FieldFrame() {
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
    }
    FieldFrame(const FieldFrame&) = delete;
    FieldFrame& operator=(const FieldFrame&) = delete;
};

}  // namespace

int resize_string(ImGuiInputTextCallbackData* data) {
    // BufTextLen is the length the text is about to have. Resizing may move the string's storage,
    // so Buf is pointed at the new place before the toolkit writes on.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

// Changes the live style of the current context, so the same context has to be current when the
// scope ends.
FieldOutlineScope::FieldOutlineScope() {
    Visuals& v = ui_state().style.visuals;
    inactive_ = v.inactive;
    hovered_ = v.hovered;
    v.inactive.outline = palette::field_outline;
    v.inactive.outline_width = 1;
    v.hovered.outline = palette::field_outline;
    v.hovered.outline_width = 1;
}

// Puts both visuals back whole, so other changes made to them inside the scope are lost too.
FieldOutlineScope::~FieldOutlineScope() {
    Visuals& v = ui_state().style.visuals;
    v.inactive = inactive_;
    v.hovered = hovered_;
}

Response themed_text_field(const TextEdit& edit, float width) {
    // Declared outside the inner block so that the override still holds when draw_field_outline
    // picks its visuals.
    FieldOutlineScope outline;
    Response r;
    {
        FieldFrame frame(design(32), raw(4));
        const std::string label = "##" + std::string(edit.id);
        const std::string hint(edit.hint);
        std::string& text = *edit.text;
        ImGui::SetNextItemWidth(width);
        // The capacity plus one counts the terminator: a string with capacity 15 offers 16 bytes.
        // Longer text goes through resize_string, which gets the string as its user data.
        // edit.text must not be null.
        const bool changed =
            ImGui::InputTextWithHint(label.c_str(), hint.c_str(), text.data(), text.capacity() + 1,
                                     edit.flags | ImGuiInputTextFlags_CallbackResize, resize_string, &text);
        r = field_response(changed);
    }
    draw_field_outline(r);
    if (r.focus_visible) draw_focus_ring(r.rect);
    probe_widget("text_field", edit.id, r);
    return r;
}

// Tries one decimal, then two: 2.5 gives 25 after the first scaling, so "%.1f"; 0.25 gives 2.5,
// then 25, so "%.2f"; 0.125 falls through to "%.3f". The tolerance absorbs binary rounding, as
// 0.29 * 100 is slightly below 29.
const char* decimals_format(double value) {
    const double a = std::fabs(value);
    if (std::fabs(a * 10 - std::round(a * 10)) < 1e-6) return "%.1f";
    if (std::fabs(a * 100 - std::round(a * 100)) < 1e-6) return "%.2f";
    return "%.3f";
}

Response themed_number_field(const NumberField& field, float width) {
    FieldOutlineScope outline;
    Response r;
    {
        const Visuals& v = style().visuals;
        FieldFrame frame(design(32), raw(style().spacing.button_padding_x));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, v.inactive.fill.packed());
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, v.hovered.fill.packed());
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, v.active.fill.packed());
        const std::string label = "##" + std::string(field.id);
        const bool bounded = field.min != field.max;
        ImGui::SetNextItemWidth(width);
        bool changed = false;
        std::visit(
            [&](auto* value) {
                using T = std::remove_pointer_t<decltype(value)>;
                ImGuiDataType type = ImGuiDataType_Double;
                if constexpr (std::is_same_v<T, int>) type = ImGuiDataType_S32;
                if constexpr (std::is_same_v<T, std::int64_t>) type = ImGuiDataType_S64;
                // The limits are cut to the value's own type, so a minimum of 0.5 becomes 0 for an
                // integer field. They are locals, as the toolkit reads them only during the call.
                const T lo = static_cast<T>(field.min);
                const T hi = static_cast<T>(field.max);
                // AlwaysClamp holds typed numbers to the limits as well as dragged ones.
                changed = ImGui::DragScalar(label.c_str(), type, value, field.speed, bounded ? &lo : nullptr,
                                            bounded ? &hi : nullptr, field.format,
                                            bounded ? ImGuiSliderFlags_AlwaysClamp : 0);
            },
            field.value);
        ImGui::PopStyleColor(3);
        r = field_response(changed);
    }
    draw_field_outline(r);
    if (r.focus_visible) draw_focus_ring(r.rect);
    probe_widget("number_field", field.id, r);
    return r;
}

Response themed_code_area(std::string& text) {
    FieldOutlineScope outline;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float wanted = design(560);
    // At least one pixel, because the toolkit reads a zero or negative size as a default or as
    // relative to the space left. With 560 wanted, 400 available gives 400 and -8 gives 1.
    const float w = std::isfinite(avail) ? std::max(std::min(wanted, avail), 1.0f) : wanted;
    Response r;
    {
        FontScope font(theme_font(style(), 12.5f));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_NavHighlight, IM_COL32(0, 0, 0, 0));
        // The label is fixed, so the string's address tells several code areas apart; a string
        // that moves between frames loses its editing state.
        ImGui::PushID(&text);
        const bool changed =
            ImGui::InputTextMultiline("##code", text.data(), text.capacity() + 1, ImVec2(w, design(128)),
                                      ImGuiInputTextFlags_CallbackResize, resize_string, &text);
        ImGui::PopID();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        r = field_response(changed);
    }
    draw_field_outline(r);
    probe_widget("code_area", "", r);
    return r;
}

void empty_state_message(std::string_view text, float top_space) {
    add_space(round_to_32th(design_points(top_space)) * pixels_per_point());
    const FontId body = style().text_style(TextStyle::Body);
    detail::text_lines(text, body, palette::dim_text, font_pixels(body), false, true);
}

float combo_width_for(float text_width, float height) {
    // Text 80.3 wide with padding 4 and height 20 needs 108.3, rounded up to 109 so the last glyph
    // is not clipped. The padding is the one in force now, so call this under the same style as
    // the combo box.
    return std::ceil(text_width + 2 * ImGui::GetStyle().FramePadding.x + height);
}

void elide_text_to_width(const ImRect& rect, std::string_view text, FontId font, Color colour) {
    if (text.empty()) return;
    const float width = std::max(rect.GetWidth(), 0.0f);
    const std::string line =
        elide_to_width(text, width, [&](std::string_view s) { return measure_text(font, s).x; });
    const float h = font_pixels(font);
    // Rounding down starts the line on a whole pixel: centre 20 and height 13 give 13.5, so 13.
    draw_text(ImGui::GetWindowDrawList(), font, ImVec2(rect.Min.x, std::floor(rect.GetCenter().y - h / 2)),
              paint(colour), line);
}

bool key_pressed(int key, bool consume) {
    // The bounds match the consumed_keys bitset; an unmapped key of -1 counts as not pressed.
    if (key < 0 || key >= 512) return false;
    UiState& s = ui_state();
    const int frame = ImGui::GetFrameCount();
    // The first question in a new frame clears the list, so no separate reset per frame is needed.
    if (s.consumed_frame != frame) {
        s.consumed_keys.reset();
        s.consumed_frame = frame;
    }
    const auto k = static_cast<std::size_t>(key);
    // Key repeat counts as a press, so a held arrow keeps moving.
    if (s.consumed_keys[k] || !ImGui::IsKeyPressed(key, true)) return false;
    if (consume) s.consumed_keys[k] = true;
    return true;
}

std::optional<std::pair<std::size_t, bool>> list_keyboard_navigation(const Response& row, std::size_t index,
                                                                     std::size_t count) {
    if (!row.has_focus) return std::nullopt;
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
        return std::nullopt;
    }
    ImGuiContext& g = *GImGui;
    const ImGuiIO& io = g.IO;
    // The arrows stay with the row: the toolkit's move of the focus is called off.
    const bool arrow_down =
        ImGui::IsKeyDown(io.KeyMap[ImGuiKey_UpArrow]) || ImGui::IsKeyDown(io.KeyMap[ImGuiKey_DownArrow]);
    // Done before the Ctrl and Alt test, so the toolkit does not move the focus for those
    // combinations either.
    if (arrow_down && g.NavMoveSubmitted && (g.NavMoveDir == ImGuiDir_Up || g.NavMoveDir == ImGuiDir_Down)) {
        ImGui::NavMoveRequestCancel();
    }
    if (io.KeyCtrl || io.KeyAlt) return std::nullopt;

    // An empty list counts as one row, which keeps count - 1 from wrapping round; End then gives
    // 0.
    count = std::max<std::size_t>(count, 1);
    std::optional<std::size_t> next;
    if (key_pressed(io.KeyMap[ImGuiKey_UpArrow], true)) {
        next = index == 0 ? 0 : index - 1;
    } else if (key_pressed(io.KeyMap[ImGuiKey_DownArrow], true)) {
        // In a list of 5, Down on row 4 gives min(5, 4) = 4. A move at either end still returns
        // the row, not nullopt.
        next = std::min(index + 1, count - 1);
    } else if (key_pressed(io.KeyMap[ImGuiKey_Home], true)) {
        next = 0;
    } else if (key_pressed(io.KeyMap[ImGuiKey_End], true)) {
        next = count - 1;
    }
    if (!next) return std::nullopt;
    // Home and End also start the toolkit's own jump; the row took them.
    if (g.NavMoveSubmitted) ImGui::NavMoveRequestCancel();
    // The user moves with the keyboard: the focused row shows its ring.
    g.NavDisableHighlight = false;
    return std::pair{*next, io.KeyShift};
}

bool list_row_activated(const Response& row) {
    // A row already clicked this frame is left out, so one action is not counted twice.
    if (!row.has_focus || row.clicked) return false;
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
    const ImGuiIO& io = ImGui::GetIO();
    return key_pressed(io.KeyMap[ImGuiKey_Enter], true) || key_pressed(io.KeyMap[ImGuiKey_Space], true);
}

void focus_list_row(ImGuiID row_id) {
    // SetFocusID does not accept a zero id.
    if (row_id == 0) return;
    // The toolkit hides the ring when the focus moves after a click; whether it shows
    // stays as the user's last input left it.
    const bool ring_hidden = GImGui->NavDisableHighlight;
    // The id is focused in the current window, so call this while the row's window is being built.
    ImGui::SetFocusID(row_id, ImGui::GetCurrentWindow());
    GImGui->NavDisableHighlight = ring_hidden;
    if (ViewportHost* vp = ui_state().viewport) vp->request_repaint();
}

}  // namespace tav::ui
