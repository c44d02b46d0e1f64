/*
 * Lays out the rows of the settings pages and carries edits from them to the engine.
 * draw_setting_row is the common frame: it picks the stacked or the side-by-side form and calls
 * the given callback with a cursor that runs from the right edge leftwards. The switch and feature
 * rows wrap it themselves, while the hotkey and number controls are drawn from a callback their
 * caller passes in. Values are read afresh from app.settings in each frame; edits leave through
 * set_ui_setting or as queued jobs that later run with the engine. The callback runs before
 * draw_setting_row returns, which lets callers capture locals by reference.
 */
#include "ui/settings/setting_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/live.h"
#include "engine/setting_changes.h"
#include "engine/status.h"
#include "input/key_names.h"
#include "ui/main_app/app_logic.h"
#include "ui/theme/context.h"
#include "ui/theme/fields.h"
#include "ui/theme/response.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

constexpr Color kRowLine = palette::widget_fill;  // #161618
constexpr float kControlGap = 8;
constexpr float kChipWidth = 118.75f;
// Passed unscaled to the theme button functions, but through design() wherever a rectangle is
// built from it here.
constexpr float kControlHeight = 32;
constexpr float kNumberFieldWidth = 72.8f;
constexpr float kUnitWidth = 40;

// The label at 14 and, when there is one, the hint at 13 below it.
void label_block(std::string_view label, std::string_view hint) {
    wrapped_text(label, 14, palette::text, false);
    // Stopping here leaves the label as the last item; draw_setting_row reads that item's bottom
    // edge.
    if (hint.empty()) return;
    add_space(settings_gap(4));
    wrapped_text(hint, 13, palette::dim_text, false);
}

// A 1-point line through the middle of an area the full width and 1 point high.
void row_separator() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 start = window->DC.CursorPos;
    // At least one pixel, so a column with no room left still gives a valid rectangle.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImRect area(start, start + ImVec2(width, raw(1)));
    ImGui::ItemSize(area.GetSize());
    ImGui::ItemAdd(area, 0);
    const float y = area.GetCenter().y;
    window->DrawList->AddLine(ImVec2(area.Min.x, y), ImVec2(area.Max.x, y), paint(kRowLine), raw(1));
}

// Takes an area of `size` at the cursor that reacts only to hovering. A row's area lies
// under its controls and must not take the pointer from them: only the chip hovers.
ImRect hover_area(std::string_view id, ImVec2 size, bool hoverable) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect area(window->DC.CursorPos, window->DC.CursorPos + size);
    ImGui::ItemSize(size);
    // Id 0 takes up the space without giving ImGui an item that could be hovered or pressed.
    const ImGuiID item = hoverable ? window->GetID(id.data(), id.data() + id.size()) : 0;
    // The result is dropped because the call matters for its effect: it marks the item as hovered
    // in ImGui.
    if (ImGui::ItemAdd(area, item) && hoverable) static_cast<void>(ImGui::ItemHoverable(area, item));
    return area;
}

// Cuts toward zero and pins what does not fit: -2.7 gives -2, 1e30 gives the largest value, NaN
// gives 0. The checks must come before the cast, since converting an out-of-range double to an
// integer is undefined.
std::int64_t saturate_to_i64(double v) {
    if (std::isnan(v)) return 0;
    const double t = std::trunc(v);
    // The largest 64-bit integer has no exact double and rounds up to 2^63, one past the range, so
    // the comparison below has to be >= and not >.
    constexpr auto hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    constexpr auto lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    if (t >= hi) return std::numeric_limits<std::int64_t>::max();
    if (t <= lo) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

}  // namespace

float settings_gap(float v) {
    return round_to_32th(design_points(v)) * pixels_per_point();
}

bool is_hotkey_setting(std::string_view key) {
    return std::ranges::find(kHotkeySettingKeys, key) != std::end(kHotkeySettingKeys);
}

void draw_setting_row(float width, std::string_view label, std::string_view hint, RowHeights heights,
                      const RowControls& controls) {
    // The caller's width is capped by what the window still offers and never drops below one
    // pixel.
    const float avail = std::max(std::min(width, ImGui::GetContentRegionAvail().x), 1.0f);
    const float gap = design(kControlGap);
    // Both sides are in pixels. Where design(400) is 600, a column of 599 stacks and one of 600
    // does not.
    if (design(kNarrowRowBelow) > avail) {
        add_space(settings_gap(8));
        label_block(label, hint);
        add_space(settings_gap(8));
        const ImRect strip = hover_area("##controls", ImVec2(avail, design(kControlHeight)), false);
        {
            ChildArea area(strip);
            RightToLeft row(strip, gap);
            controls(row);
        }
        add_space(settings_gap(8));
    } else {
        // Reserves the whole row first, which moves the cursor past it; controls and label are
        // then drawn back inside this rectangle.
        const ImRect area = hover_area("##row", ImVec2(avail, design(heights.row)), false);
        float controls_left = area.Max.x;
        {
            ChildArea child(area);
            RightToLeft row(area, gap);
            controls(row);
            // Known only after the callback has placed its controls, which is why they are drawn
            // before the label that must end short of them.
            controls_left = row.left();
        }
        // Keeps 16 design points between text and controls. The lower bound stops wide controls
        // from turning the label's rectangle inside out.
        const float label_right = std::max(area.Min.x + raw(1), controls_left - design(16));
        float label_bottom = area.Max.y;
        {
            // Twice the row's height, so a hint that wraps has room below the row.
            ChildArea label_area(ImRect(area.Min, ImVec2(label_right, area.Max.y + design(heights.row))));
            // Centres the label block by its nominal height: a row with a hint gets (73 - 43.15) /
            // 2 = 14.925 points above it, a plain one (58.5 - 20.3) / 2 = 19.1.
            const float top = std::max((heights.row - heights.label) / 2, 0.0f);
            add_space(settings_gap(top));
            label_block(label, hint);
            label_bottom = ImGui::GetItemRectMax().y;
        }
        // A hint that wraps in a narrow column makes the row taller rather than running
        // into the next one.
        if (label_bottom > area.Max.y) add_space(label_bottom - area.Max.y);
    }
    row_separator();
}

// --- Hotkey row.

std::string hotkey_chip_text(const Json& settings, std::string_view key) {
    const std::string value = json_get_str(settings, key);
    if (value.empty()) return "-";
    return format_key_combo_label(value);
}

// Controls go in from the right: clear, assign, then the chip. Each controls.next must come before
// its widget, because it sets the cursor for the size given. The presses are handled before the
// chip is drawn, so the chip shows the new capture state in the same frame.
void draw_hotkey_row(MainApp& app, RightToLeft& controls, std::string_view key, std::string_view label) {
    const std::string label_text(label);
    controls.next(theme_button_size("해제", kControlHeight));
    const Response clear = theme_button("해제", kControlHeight, false);
    hover_text(clear, label_text + " 해제");
    if (clear.clicked) {
        // Takes the prompt off the chip at once; the queued job cancels the capture on the
        // engine's side.
        app.key_capture_target.reset();
        queue_job(app, clear_setting_hotkey_job(std::string(key)));
    }

    controls.next(theme_button_size("지정", kControlHeight));
    const Response assign = theme_button("지정", kControlHeight, false);
    hover_text(assign, label_text + " 지정");
    if (assign.clicked) {
        // The target drives the prompt here and the job arms the engine. With no engine nothing
        // could answer the prompt, so the target is cleared instead.
        if (app.has_engine()) {
            app.key_capture_target = key_capture::SettingHotkey{std::string(key)};
            queue_job(app, capture_setting_hotkey_job(std::string(key)));
        } else {
            app.key_capture_target.reset();
        }
    }

    // Compares the key as well as the kind of target, so only the row being assigned shows the
    // prompt.
    const bool capturing =
        app.key_capture_target &&
        *app.key_capture_target == KeyCaptureTarget{key_capture::SettingHotkey{std::string(key)}};
    const std::string value = json_get_str(app.settings, key);
    const std::string display = value.empty() ? std::string() : format_key_combo_label(value);

    const ImVec2 chip_size(design(kChipWidth), design(kControlHeight));
    controls.next(chip_size);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Taken before hover_area moves the cursor on, so `chip` and `taken` are the same rectangle.
    const ImRect chip(window->DC.CursorPos, window->DC.CursorPos + chip_size);
    const ImRect taken = hover_area("##chip", chip_size, true);
    ImDrawList* dl = window->DrawList;
    dl->AddRectFilled(taken.Min, taken.Max, paint(palette::deep_background), raw(7));
    dl->AddRect(taken.Min, taken.Max, paint(capturing ? palette::accent : palette::field_outline), raw(7), 0,
                raw(1));
    // Key names in the monospace face; the prompt is a sentence, which the monospace
    // face spaces as wide as its Hangul.
    const FontId font = capturing ? theme_font(style(), 13) : theme_font(style(), 12.5f);
    const std::string shown = capturing ? std::string("키를 누르세요…") : display.empty() ? "-" : display;
    const ImVec2 ts = measure_text(font, shown);
    const ImVec2 pos(std::floor(chip.GetCenter().x - ts.x / 2), std::floor(chip.GetCenter().y - ts.y / 2));
    draw_text(dl, font, pos, paint(capturing ? palette::accent : palette::text), shown);
    // The chip is not a button, so its response is filled in by hand for the probe, with the id
    // hover_area derived from the same text.
    Response chip_response;
    chip_response.rect = taken;
    chip_response.id = window->GetID("##chip");
    probe_widget("hotkey_chip", label_text + " 단축키 " + display, chip_response, capturing, shown);
}

// The job owns its copy of the key because it runs after the row's string views may be gone.
UiJob clear_setting_hotkey_job(std::string key) {
    return [key = std::move(key)](Engine& engine) -> std::optional<std::string> {
        // Comes first, so a pending capture ends even when the clearing is refused below.
        cancel_pending_captures(engine);
        // Decided from the engine's settings when the job runs, not from the UI's copy. With
        // run_key set and run_key2 empty, clearing run_key is refused; with both set, either may
        // go.
        const bool last_run_key = (key == "run_key" && json_get_str(engine.settings, "run_key2").empty()) ||
                                  (key == "run_key2" && json_get_str(engine.settings, "run_key").empty());
        if (last_run_key) {
            show_toast(engine, "실행 키 둘 중 하나는 남겨 두어야 합니다.", 1500);
            return std::nullopt;
        }
        // The hotkey rows name only known keys; a refusal has nothing to show.
        if (is_hotkey_setting(key)) static_cast<void>(apply_setting(engine, key, Json("")));
        return std::nullopt;
    };
}

UiJob capture_setting_hotkey_job(std::string key) {
    return [key = std::move(key)](Engine& engine) -> std::optional<std::string> {
        // Drops an earlier capture before arming a new one. A key outside the hotkey list arms
        // nothing and leaves a failure message as feedback.
        cancel_pending_captures(engine);
        if (is_hotkey_setting(key)) {
            engine.capture_target = capture_target::SettingHotkey{key};
            set_status_text(engine, "새 단축키를 누르세요");
        } else {
            engine.hotkey_capture_feedback = hotkey_feedback::Failed{"단축키 항목을 선택하세요."};
        }
        return std::nullopt;
    };
}

// --- Number row.

std::int64_t number_setting_value(const Json& settings, std::string_view key) {
    // Settings that are not an object, a missing key and values of another type, such as strings
    // or booleans, all read as 0.
    if (!settings.is_object()) return 0;
    const auto it = settings.find(std::string(key));
    if (it == settings.end()) return 0;
    const Json& v = *it;
    // Must precede the integer test, which is also true for unsigned values in this JSON library.
    // Reading 18446744073709551615 as signed would make it negative; here it is shown as
    // 9223372036854775807.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) return saturate_to_i64(v.get<double>());
    return 0;
}

void show_number_setting(MainApp& app, RightToLeft& controls, std::string_view key, std::string_view label,
                         std::string_view unit, std::int64_t min, std::int64_t max) {
    // The unit comes first because it stands at the right edge. Its box has a fixed width, so the
    // number fields line up whatever the unit's text.
    const ImVec2 unit_size(design(kUnitWidth), design(kControlHeight));
    controls.next(unit_size);
    {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImRect box(window->DC.CursorPos, window->DC.CursorPos + unit_size);
        ImGui::ItemSize(unit_size);
        ImGui::ItemAdd(box, 0);
        const FontId font = theme_font(style(), 12);
        const ImVec2 ts = measure_text(font, unit);
        draw_text(window->DrawList, font,
                  ImVec2(std::floor(box.GetCenter().x - ts.x / 2), std::floor(box.GetCenter().y - ts.y / 2)),
                  paint(palette::dim_text), unit);
    }

    // A stored value outside the range is shown as it is until the user edits it.
    std::int64_t value = number_setting_value(app.settings, key);
    const float width = design(kNumberFieldWidth);
    controls.next(ImVec2(width, design(kControlHeight)));
    Response r;
    {
        FontScope mono(theme_font(style(), 12.5f));
        // The field edits the local `value` through the pointer, so app.settings stays untouched
        // until a change is reported.
        NumberField field{.id = key,
                          .value = &value,
                          .min = static_cast<double>(min),
                          .max = static_cast<double>(max),
                          .speed = 1,
                          .format = "%lld"};
        r = themed_number_field(field, width);
    }
    hover_text(r, label);
    // Clamping only on a change keeps the mere display of a row from rewriting its setting. In a
    // range of 1 to 50, an entry of 80 is stored as 50.
    if (r.changed) {
        value = std::clamp(value, min, max);
        set_ui_setting(app, key, Json(value));
    }
}

// --- Switch and feature rows.

void show_toggle_settings(MainApp& app, float width, std::string_view key, std::string_view title,
                          std::string_view hint) {
    draw_setting_row(width, title, hint, kHintRow, [&](RightToLeft& controls) {
        const std::optional<bool> stored = json_get_bool(app.settings, key);
        // A missing or non-boolean setting shows as off, and nothing is written until the switch
        // is flipped.
        bool on = stored.value_or(false);
        controls.next(ImVec2(design(42), design(24)));
        if (toggle_switch(on, title, false).changed) set_ui_setting(app, key, Json(on));
    });
}

std::optional<std::size_t> feature_row(float width, std::string_view title, std::string_view hint,
                                       std::span<const FeatureButton> buttons) {
    std::optional<std::size_t> pressed;
    // The row height stays that of a hint row even without a hint; only the label height changes,
    // so a lone label is still centred: (73 - 20.3) / 2 = 26.35 points above it.
    draw_setting_row(width, title, hint,
                     RowHeights{kHintRow.row, hint.empty() ? kPlainRow.label : kHintRow.label},
                     [&](RightToLeft& controls) {
                         for (std::size_t i = 0; i < buttons.size(); ++i) {
                             const FeatureButton& b = buttons[i];
                             // The index on the ID stack keeps two buttons with the same label in
                             // one row apart.
                             ImGui::PushID(static_cast<int>(i));
                             controls.next(theme_button_size(b.label, kControlHeight));
                             if (!b.enabled) ImGui::BeginDisabled();
                             const Response r = theme_button(b.label, kControlHeight, false);
                             if (!b.enabled) ImGui::EndDisabled();
                             hover_text(r, std::string(title) + ": " + std::string(b.label));
                             if (r.clicked && b.enabled) pressed = i;
                             ImGui::PopID();
                         }
                     });
    return pressed;
}

}  // namespace tav::ui
