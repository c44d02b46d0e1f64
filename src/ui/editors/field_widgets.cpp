// The step editor's fields: each reads its key every frame and writes it only when the
// user changed the value.
#include "ui/editors/field_widgets.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image_find/png_decode.h"
#include "ui/editors/form_parts.h"
#include "ui/main_app/main_app.h"
#include "ui/theme/context.h"
#include "ui/theme/fields.h"
#include "ui/theme/layout.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

using editor_parts::available_width;
using editor_parts::row_label;

// The width a number field gets unless its key is x or y; edit_string_key also uses it for
// "color", where min(560, 72.8) gives 72.8.
constexpr float kNumberWidth = 72.8f;
constexpr float kPointWidth = 62.4f;  // 6/7 of the other number fields
constexpr float kTextWidth = 560;

// The fewest decimals, one to three, that show the value as it is (to three places).
const char* decimal_format(double v) {
    const double a = std::fabs(v);
    if (!std::isfinite(a) || a > 1e12) return "%.3f";
    // Tries one place, then two: 0.25 times 10 is 2.5, which is not whole, but times 100 is 25, so
    // it gets "%.2f". 2 is whole at the first try and shows as 2.0, while 0.125 matches neither
    // and falls through to three places.
    for (int places = 1; places < 3; ++places) {
        const double scale = std::pow(10.0, places);
        const double scaled = a * scale;
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) {
            return places == 1 ? "%.1f" : "%.2f";
        }
    }
    return "%.3f";
}

// A missing key and a value that is not a string both come back as empty text, so a caller that
// must tell them from a stored string has to look at the key itself, as edit_choice_key does.
std::string current_text(const Json& step, std::string_view key) {
    const Json* v = json_find(step, key);
    const auto text = v != nullptr ? json_as_str(*v) : std::nullopt;
    return text ? std::string(*text) : std::string();
}

// A field's width: the available width at most `max` design points, at least 1 pixel.
float bounded_width(float max_design) {
    return std::max(1.0f, std::min(available_width(design(max_design)), design(max_design)));
}

// Three text lines high plus the frame padding above and below. ImGui edits the string's own
// buffer: the size is capacity() + 1 to count the terminator, and the resize callback gets the
// string through the user data pointer so that it can grow while the user types.
Response themed_multi_line(std::string_view id, std::string& text, float width) {
    FieldOutlineScope outline;
    const float height = ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2;
    const std::string label = "##" + std::string(id);
    const bool changed =
        ImGui::InputTextMultiline(label.c_str(), text.data(), text.capacity() + 1, ImVec2(width, height),
                                  ImGuiInputTextFlags_CallbackResize, resize_string, &text);
    Response r = last_item_response(false);
    r.changed = changed;
    const WidgetVisuals& v = visuals_for(r);
    ImGui::GetWindowDrawList()->AddRect(r.rect.Min, r.rect.Max, paint(v.outline), raw(v.rounding), 0,
                                        raw(v.outline_width));
    probe_widget("text_field", id, r);
    return r;
}

}  // namespace

// A missing key is filled with the fallback as soon as the field is drawn, without any input. A
// key that holds something other than an integer, such as 5.0 or text, only shows the fallback and
// keeps its stored value until the user edits the field. `min` must not exceed `max`, as
// std::clamp requires.
void edit_int_key(Json& step, std::string_view key, std::string_view label, std::int64_t fallback,
                  std::int64_t min, std::int64_t max, float label_column) {
    const Json* v = json_find(step, key);
    std::int64_t value = fallback;
    if (v != nullptr && v->is_number_integer()) {
        // is_number_integer is also true for unsigned storage, which reaches beyond int64:
        // 9223372036854775808 is one past the limit, so the fallback stays instead of a wrapped
        // negative number.
        if (v->is_number_unsigned()) {
            const auto u = v->get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                value = static_cast<std::int64_t>(u);
            }
        } else {
            value = v->get<std::int64_t>();
        }
    }
    if (!label.empty()) {
        const float row_x = ImGui::GetCursorPosX();
        row_label(label);
        ImGui::SameLine();
        // The column only pushes the field to the right. With the row at 0 and a column of 100, a
        // label ending at 60 puts the field at 100, and one ending at 130 leaves it at 130.
        if (label_column > 0) {
            ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_x + label_column));
        }
    }
    const float width = key == "x" || key == "y" ? kPointWidth : kNumberWidth;
    const Response r = themed_number_field(
        NumberField{
            .id = key, .value = &value, .min = double(min), .max = double(max), .speed = 1, .format = "%lld"},
        design(width));
    if (r.changed) {
        step[std::string(key)] = json_int(std::clamp(value, min, max));
    } else if (v == nullptr) {
        step[std::string(key)] = json_int(fallback);
    }
}

// Shows the fallback when json_number_as_f64 yields nothing. Unlike edit_int_key it leaves a
// missing key missing until the user changes the field, so a fallback on screen is not yet in the
// step. What it stores is held to 0 through 86400.
void edit_decimal_key(Json& step, std::string_view key, std::string_view label, double fallback) {
    const Json* v = json_find(step, key);
    double value = fallback;
    if (v != nullptr) value = json_number_as_f64(*v).value_or(fallback);
    if (!label.empty()) {
        row_label(label);
        ImGui::SameLine();
    }
    const Response r = themed_number_field(NumberField{.id = key,
                                                       .value = &value,
                                                       .min = 0,
                                                       .max = 86400,
                                                       .speed = 0.1f,
                                                       .format = decimal_format(value)},
                                           design(kNumberWidth));
    if (r.changed) step[std::string(key)] = json_float(std::clamp(value, 0.0, 86400.0));
}

void edit_string_key(Json& step, std::string_view key, bool multi_line) {
    std::string text = current_text(step, key);
    const float width =
        key == "color" ? bounded_width(std::min(kTextWidth, kNumberWidth)) : bounded_width(kTextWidth);
    Response r;
    if (multi_line) {
        r = themed_multi_line(key, text, width);
    } else {
        r = themed_text_field(TextEdit{.id = key, .text = &text}, width);
    }
    if (r.changed) step[std::string(key)] = std::move(text);
}

// Anything but a stored true shows as unchecked. The part after ## is not drawn and only makes the
// ImGui id unique, so boxes with equal labels but different keys stay apart.
void edit_bool_key(Json& step, std::string_view key, std::string_view label) {
    const Json* v = json_find(step, key);
    bool value = v != nullptr && v->is_boolean() && v->get<bool>();
    const std::string id = std::string(label) + "##" + std::string(key);
    const bool changed = ImGui::Checkbox(id.c_str(), &value);
    Response r = last_item_response(changed);
    r.changed = changed;
    probe_widget("checkbox", label, r, value);
    if (changed) step[std::string(key)] = value;
}

// The id of an option carries both key and value, so groups for different keys may reuse the same
// labels in one window.
void edit_choice_key(Json& step, std::string_view key, std::span<const ChoiceOption> options) {
    const std::string current = current_text(step, key);
    const Json* v = json_find(step, key);
    // current_text gives empty text for a missing or non-string key; without this test such a key
    // could pass for a choice of an option whose stored value is empty.
    const bool is_text = v != nullptr && v->is_string();
    bool first = true;
    for (const ChoiceOption& option : options) {
        if (!first) ImGui::SameLine();
        first = false;
        const bool selected = is_text && current == option.value;
        const std::string id =
            std::string(option.label) + "##" + std::string(key) + "." + std::string(option.value);
        const bool clicked = ImGui::RadioButton(id.c_str(), selected);
        probe_widget("radio", option.label, last_item_response(clicked), selected);
        if (clicked && !selected) step[std::string(key)] = std::string(option.value);
    }
}

// The text field and the picker edit the same key. Of the usual text width, 40 design points are
// kept back for the picker: with 560 available the field takes 520.
void edit_window_title_key(Json& step, std::string_view key, const std::vector<std::string>& titles) {
    std::string text = current_text(step, key);
    const float width =
        std::max(1.0f, std::min(available_width(design(kTextWidth)), design(kTextWidth)) - design(40));
    // Copied, not moved, because the picker below still compares the text with the titles.
    if (themed_text_field(TextEdit{.id = key, .text = &text}, width).changed) step[std::string(key)] = text;
    ImGui::SameLine();
    const std::string picker_id = "##picker." + std::string(key);
    ImGui::SetNextItemWidth(design(16));
    const bool open = ImGui::BeginCombo(picker_id.c_str(), "", ImGuiComboFlags_NoPreview);
    const Response picker = last_item_response(false);
    probe_widget("combo", "창 목록", picker);
    hover_text(picker, "창 목록");
    if (!open) return;
    if (titles.empty()) {
        label(styled_text_copy("표시할 창이 없습니다.", 12), palette::dim_text);
    }
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // Ids come from the position, as two windows may bear the same title and would otherwise
        // share an id.
        ImGui::PushID(static_cast<int>(i));
        const bool picked = ImGui::Selectable(titles[i].c_str(), titles[i] == text);
        probe_widget("window_title", titles[i], last_item_response(picked));
        ImGui::PopID();
        if (picked) step[std::string(key)] = titles[i];
    }
    ImGui::EndCombo();
}

// A click on refresh is only reported; the titles are reloaded by refresh_windows once
// show_step_editor handles the action.
EditorAction draw_window_title_panel(StepEditor& editor) {
    EditorAction action;
    WrapRow row;
    row.next(0);
    row_label("창 제목");
    row.next(theme_button_size("새로고침", 32).x);
    if (theme_button("새로고침", 32, false).clicked) action = {EditorActionCode::RefreshWindows, 0};
    edit_window_title_key(editor.step_json, "title", editor.window_titles);
    edit_bool_key(editor.step_json, "exact", "창 제목이 정확히 같아야 함");
    return action;
}

// The width follows the widest name, so it does not change with the choice; the editor's own macro
// counts towards it although the list leaves it out. The box shows `target` as stored, even when
// no macro bears that name any more.
void show_call_target_combo(const MainApp& app, std::size_t own_macro, std::string& target) {
    constexpr std::string_view placeholder = "매크로 선택";
    const FontId body = theme_font(ui_state().style, 14);
    float widest = measure_text(body, placeholder).x;
    for (const MacroListItem& item : app.snapshot.macro_rows)
        widest = std::max(widest, measure_text(body, item.name).x);
    // The arrow button takes a square of the field's height beside the text.
    const float wanted = widest + design(24) + ImGui::GetFrameHeight();
    const float width = std::max(1.0f, std::min(wanted, available_width(wanted)));
    const std::string preview = target.empty() ? std::string(placeholder) : target;
    FieldOutlineScope outline;
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo("##call_name", preview.c_str());
    const Response combo = last_item_response(false);
    const WidgetVisuals& v = visuals_for(combo);
    ImGui::GetWindowDrawList()->AddRect(combo.rect.Min, combo.rect.Max, paint(palette::field_outline),
                                        raw(v.rounding), 0, raw(1));
    probe_widget("combo", "call_name", combo);
    if (!open) return;
    for (const MacroListItem& item : app.snapshot.macro_rows) {
        if (item.macro_index == own_macro) continue;
        ImGui::PushID(static_cast<int>(item.macro_index));
        const bool picked = ImGui::Selectable(item.name.c_str(), item.name == target);
        probe_widget("macro_choice", item.name, last_item_response(picked));
        ImGui::PopID();
        if (picked && item.name != target) target = item.name;
    }
    ImGui::EndCombo();
}

Result<PixelImage> check_png_image(std::span<const std::uint8_t> bytes) {
    auto image = decode_png(bytes);
    if (!image) return fail("PNG 이미지를 읽을 수 없습니다.", image.error().detail);
    return image;
}

}  // namespace tav::ui
