// The key capture rows, the coordinate panel and the image panel of the step editor.
#include "ui/editors/capture_controls.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/base64.h"
#include "core/utf8.h"
#include "input/key_names.h"
#include "steps/normalize.h"
#include "ui/editors/field_widgets.h"
#include "ui/editors/form_parts.h"
#include "ui/main_app/main_app.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/context.h"
#include "ui/theme/fields.h"
#include "ui/theme/layout.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

using editor_parts::hint_line;
using editor_parts::plain_label;
using editor_parts::row_label;

// Delay asked for after each poll, so another frame, and with it another poll, comes even when no
// input event causes one.
constexpr auto kKeyPollInterval = std::chrono::milliseconds(45);
// Preview box in design units; draw_image_panel passes both sides through design() before drawing.
constexpr float kPreviewWidth = 174;
constexpr float kPreviewHeight = 74;
constexpr Color kEmptyPreviewFill = Color::hex(0xEEEEEE);
constexpr Color kEmptyPreviewBorder = Color::hex(0x3A3A40);

// A desktop without a keyboard of its own falls back to the system's layout, so callers get a
// usable reference either way.
const KeyboardLayout& keyboard_of(const EditorDesktop& desktop) {
    return desktop.keyboard != nullptr ? *desktop.keyboard : system_keyboard();
}

// A desktop that supplies no focus query counts as focused; otherwise key capture would stay off
// there for good.
bool window_focused(const EditorDesktop& desktop) {
    return !desktop.window_focused || desktop.window_focused();
}

// Measured ahead of drawing, because WrapRow::next is given an item's width before the item itself
// is placed.
float label_width(std::string_view text, float design_size = 14) {
    return measure_text(theme_font(ui_state().style, design_size), text).x;
}

// The name of a toolkit key, for keys the polling does not see: the named keys, digits,
// letters and function keys.
std::optional<std::string> toolkit_key_name(int key) {
    struct Named {
        int key;
        std::string_view name;
    };
    static constexpr Named named[] = {
        {keys::down, "down"},
        {keys::left, "left"},
        {keys::right, "right"},
        {keys::up, "up"},
        {keys::escape, "esc"},
        {keys::tab, "tab"},
        {keys::backspace, "backspace"},
        {keys::enter, "enter"},
        {keys::space, "space"},
        {keys::insert, "insert"},
        {keys::del, "delete"},
        {keys::home, "home"},
        {keys::end, "end"},
        {keys::page_up, "page_up"},
        {keys::page_down, "page_down"},
    };
    for (const Named& n : named) {
        if (n.key == key) return std::string(n.name);
    }
    // Digit and letter codes equal their ASCII characters; letters are stored in lower case, so
    // 'Q' (81) becomes 'q' (113).
    if (key >= '0' && key <= '9') return std::string(1, static_cast<char>(key));
    if (key >= 'A' && key <= 'Z') return std::string(1, static_cast<char>(key - 'A' + 'a'));
    // The 24 codes 0x70 to 0x87 give f1 to f24: 0x7B is 11 above the start, hence "f12".
    if (key >= 0x70 && key <= 0x87) return "f" + std::to_string(key - 0x70 + 1);
    return std::nullopt;
}

// The toolkit keys in the order of its key list: the named keys, digits, letters, F1 on.
const std::vector<int>& toolkit_key_order() {
    // Built once, on the first call. The order matters: pressed_toolkit_key takes the first match,
    // so it decides which key wins when several go down in one frame.
    static const std::vector<int> order = [] {
        std::vector<int> o = {keys::down, keys::left,      keys::right, keys::up,      keys::escape,
                              keys::tab,  keys::backspace, keys::enter, keys::space,   keys::insert,
                              keys::del,  keys::home,      keys::end,   keys::page_up, keys::page_down};
        for (int k = '0'; k <= '9'; ++k) o.push_back(k);
        for (int k = 'A'; k <= 'Z'; ++k) o.push_back(k);
        for (int k = 0x70; k <= 0x87; ++k) o.push_back(k);
        return o;
    }();
    return order;
}

std::optional<std::string> pressed_toolkit_key(const EditorDesktop& desktop) {
    for (int key : toolkit_key_order()) {
        // The false turns key repeat off, so a key kept down is reported only in the frame it was
        // pressed.
        if (!ImGui::IsKeyPressed(key, false)) continue;
        std::optional<std::string> name = toolkit_key_name(key);
        // A name is taken only if the layout can turn it back into a virtual key; otherwise the
        // loop moves on to the next pressed key.
        if (name && key_name_to_vk(*name, keyboard_of(desktop))) return name;
    }
    return std::nullopt;
}

void request_repaint_after(std::chrono::milliseconds delay) {
    if (ViewportHost* vp = ui_state().viewport) vp->request_repaint_after(delay);
}

// The picture of "image" as the preview texture, or none.
std::optional<PreviewTexture> build_preview(const Json& step) {
    const std::string text = json_get_str(step, "image");
    if (text.empty()) return std::nullopt;
    const auto bytes = base64_decode(text);
    if (!bytes) return std::nullopt;
    auto picture = check_png_image(*bytes);
    // A picture that decodes but has no area is treated like no picture, so the panel draws its
    // empty box.
    if (!picture || !is_well_formed(*picture) || picture->width == 0 || picture->height == 0)
        return std::nullopt;
    ViewportHost* vp = ui_state().viewport;
    if (vp == nullptr) return std::nullopt;
    // Only the pixel buffer is moved out of the picture; its width and height are still valid to
    // read here.
    IconImage image{std::move(picture->pixels), static_cast<int>(picture->width),
                    static_cast<int>(picture->height)};
    // The returned id belongs to whoever stores the PreviewTexture; draw_image_panel releases it
    // before it builds the next one.
    ImTextureID id = vp->upload_texture(image);
    if (id == nullptr) return std::nullopt;
    return PreviewTexture{id, image.width, image.height};
}

// Joins the array's values as JSON text, so [10,20,300,400] reads "10, 20, 300, 400"; an empty
// array gives an empty string.
std::string region_text(const Json& region) {
    std::string out;
    for (const Json& v : region) {
        if (!out.empty()) out += ", ";
        out += json_write(v);
    }
    return out;
}

}  // namespace

const std::vector<std::uint16_t>& polled_keys() {
    // Runs the capture row's own scan with a test that calls every key held, so the list holds
    // each code the scan can yield, in its order. Built once and then shared.
    static const std::vector<std::uint16_t> keys = [] {
        std::vector<std::uint16_t> k;
        HeldKeyScan scan = key_capture_scan();
        while (auto code = first_held_key(scan, [](std::uint16_t) { return true; })) k.push_back(*code);
        return k;
    }();
    return keys;
}

std::string polled_key_name(std::uint16_t vk, const EditorDesktop& desktop) {
    if (auto name = vk_to_key_name(vk, false)) return *name;
    const KeyboardLayout& keyboard = keyboard_of(desktop);
    // The mask keeps the 16-bit character and drops the flag Windows sets in the top bit for dead
    // keys.
    const std::uint32_t mapped =
        keyboard.map_virtual_key(vk, KeyMapType::VkToChar, keyboard.foreground_layout()) & 0xFFFFu;
    const auto ch = static_cast<char32_t>(mapped);
    const bool surrogate = ch >= 0xD800 && ch <= 0xDFFF;
    const bool control = ch < 0x20 || (ch >= 0x7F && ch <= 0x9F);
    // A lone surrogate cannot be written as UTF-8, and a control or space character would be
    // invisible in the label. A key without a character maps to 0, which counts as control, so
    // code 255 would become "vk:255".
    if (!surrogate && !control && !is_unicode_space(ch) && ch != U' ') {
        std::string out;
        utf8_append(out, ch);
        return out;
    }
    return "vk:" + std::to_string(vk);
}

std::optional<std::uint16_t> newly_pressed_key(const std::vector<std::uint16_t>& before,
                                               const std::vector<std::uint16_t>& now) {
    // With {65} before and {65, 66} now the answer is 66. Released keys play no part, and further
    // new keys in the same poll are passed over.
    for (std::uint16_t vk : now) {
        if (std::ranges::find(before, vk) == before.end()) return vk;
    }
    return std::nullopt;
}

// Finds a press by comparing the keys held now with those of the previous poll, kept in
// editor.held_keys. The first poll has nothing to compare with and only records, so a key already
// down when the row appears is not taken as input.
void draw_key_capture_row(StepEditor& editor, const MainApp& app, const EditorDesktop& desktop) {
    plain_label("추가할 키를 키보드로 누르세요");
    if (!window_focused(desktop)) {
        // Forgetting the last poll makes the first one after focus returns a fresh start; a key
        // pressed in another window and still held would otherwise look new.
        editor.held_keys.reset();
    } else {
        std::optional<std::string> name;
        if (app.has_engine() && desktop.key_down) {
            std::vector<std::uint16_t> now;
            HeldKeyScan scan = key_capture_scan();
            while (auto code = first_held_key(scan, desktop.key_down)) now.push_back(*code);
            request_repaint_after(kKeyPollInterval);
            // Moving from the optional leaves it engaged with a moved-from vector, so held_keys
            // must get the new scan before the comparison below reads it.
            std::optional<std::vector<std::uint16_t>> before = std::move(editor.held_keys);
            editor.held_keys = std::move(now);
            if (before) {
                if (auto vk = newly_pressed_key(*before, *editor.held_keys))
                    name = polled_key_name(*vk, desktop);
            }
        }
        // The toolkit is asked only when polling gave no name. It is the sole source when there is
        // no engine or no key_down.
        if (!name) name = pressed_toolkit_key(desktop);
        if (name) editor.step_json["key"] = std::move(*name);
    }
    // Read back from the step after the update, so a key captured in this frame is already in the
    // label.
    const std::string key = json_get_str(editor.step_json, "key");
    plain_label("키: " +
                (key.empty() ? std::string("-") : format_key_combo_label(key, keyboard_of(desktop))));
}

// Edits coordinates, colour and tolerance straight in the step, but only returns the wish to
// capture a point; the caller has to carry it out. Without a click the action stays
// default-constructed.
EditorAction draw_point_panel(StepEditor& editor, const Json& settings, bool with_colour) {
    EditorAction action;
    const std::string capture_key = json_get_str(settings, "capture_key");
    const std::string shown = capture_key.empty() ? std::string() : format_key_combo_label(capture_key);
    std::string hint;
    if (editor.capture_armed) {
        hint = shown + "로 캡처 · Esc로 취소";
    } else if (with_colour) {
        hint = shown + "로 커서 위치의 좌표와 색을 잡습니다";
    } else {
        hint = shown + "로 커서 위치의 좌표를 잡습니다";
    }

    {
        WrapRow row;
        row.next(label_width(hint));
        row_label(hint, editor.capture_armed ? palette::accent : palette::text);
        row.next(theme_button_size("좌표 캡처", 32).x);
        // Disabled while a capture is armed, so a second one cannot be requested before the first
        // ends.
        ImGui::BeginDisabled(editor.capture_armed);
        if (theme_button("좌표 캡처", 32, false).clicked) {
            action = {EditorActionCode::CapturePoint, static_cast<std::uint8_t>(with_colour ? 1 : 0)};
        }
        ImGui::EndDisabled();
    }

    {
        // The full signed 32-bit range is allowed because screen coordinates go negative on
        // monitors left of or above the primary one.
        constexpr std::int64_t lo = -2147483648LL;
        constexpr std::int64_t hi = 2147483647LL;
        WrapRow row;
        row.next(label_width("X") + design(70));
        edit_int_key(editor.step_json, "x", "X", 0, lo, hi);
        row.next(label_width("Y") + design(70));
        edit_int_key(editor.step_json, "y", "Y", 0, lo, hi);
        if (with_colour) {
            // Drawing the panel is enough to store white in a step without a colour, so the field
            // below has a value to edit even if the user touches nothing.
            if (json_find(editor.step_json, "color") == nullptr) editor.step_json["color"] = "#ffffff";
            row.next(label_width("색"));
            row_label("색");
            row.next(design(72.8f));
            edit_string_key(editor.step_json, "color", false);
            row.next(label_width("±") + design(80));
            edit_int_key(editor.step_json, "tol", "±", kPixelTolDefault, 0, 255);
        }
    }

    {
        const bool changed = ImGui::Checkbox("창 기준 좌표로 저장", &editor.win_relative);
        // Must directly follow the checkbox, since the response is that of the last item drawn.
        Response r = last_item_response(changed);
        r.changed = changed;
        probe_widget("checkbox", "창 기준 좌표로 저장", r, editor.win_relative);
        ImGui::SameLine();
        ImGui::BeginDisabled(!editor.win_relative);
        edit_window_title_key(editor.step_json, "win", editor.window_titles);
        ImGui::EndDisabled();
    }
    hint_line("창이 옮겨지거나 해상도가 바뀌어도 그 창 안의 같은 지점을 누릅니다");
    return action;
}

EditorAction draw_image_panel(StepEditor& editor) {
    EditorAction action;
    {
        WrapRow row;
        row.next(theme_button_size("이미지 캡처", 32).x);
        // The second value tells the two drags apart: 1 for a picture, 0 for a search region
        // alone.
        if (theme_button("이미지 캡처", 32, false).clicked) action = {EditorActionCode::CaptureArea, 1};
        row.next(theme_button_size("검색 영역 지정", 32).x);
        if (theme_button("검색 영역 지정", 32, false).clicked) action = {EditorActionCode::CaptureArea, 0};
        row.next(label_width("이름"));
        row_label("이름");
        ImGui::SameLine();
        // The name field shares at most 560 design units with the file button and a gap of 8. At
        // scale 1, with 700 available and a button of 90, it gets 560 - 90 - 8 = 462; the outer
        // max keeps it at least 1 wide in a narrow window.
        const float avail = editor_parts::available_width(design(560));
        const float field = std::max(1.0f, std::max(1.0f, std::min(avail, design(560))) -
                                               fitted_button_width("파일 열기") - design(8));
        // The field edits a copy that is stored only on a change, so merely showing the panel adds
        // no "name" to the step.
        std::string name = json_get_str(editor.step_json, "name");
        if (themed_text_field(TextEdit{.id = "name", .text = &name}, field).changed) {
            editor.step_json["name"] = std::move(name);
        }
        ImGui::SameLine();
        if (theme_button("파일 열기", 32, false).clicked) action = {EditorActionCode::OpenImageFile, 0};
    }

    // Decoding and uploading happen only when the picture changed, not on each frame. The old
    // texture is released before its id is overwritten, and the flag is cleared even if the build
    // fails, so a bad picture is not retried every frame.
    if (editor.image_changed) {
        if (editor.preview_texture) {
            if (ViewportHost* vp = ui_state().viewport) vp->release_texture(editor.preview_texture->id);
        }
        editor.preview_texture = build_preview(editor.step_json);
        editor.image_changed = false;
    }

    {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImVec2 size(design(kPreviewWidth), design(kPreviewHeight));
        const ImRect box(window->DC.CursorPos, window->DC.CursorPos + size);
        // The space is reserved at a fixed size with or without a picture, so the controls after
        // it don't shift; ItemAdd then skips the drawing when the box is clipped away.
        ImGui::ItemSize(size);
        if (ImGui::ItemAdd(box, ImGui::GetID("이미지 미리보기"))) {
            ImDrawList* dl = window->DrawList;
            if (const auto& tex = editor.preview_texture; tex && tex->width > 0 && tex->height > 0) {
                // The smaller ratio fits the whole picture without distortion. At scale 1 a 348 by
                // 74 picture gives min(0.5, 1) = 0.5, is drawn 174 by 37 and sits 18.5 below the
                // box's top. Small pictures are enlarged the same way.
                const float scale = std::min(size.x / static_cast<float>(tex->width),
                                             size.y / static_cast<float>(tex->height));
                const ImVec2 shown(static_cast<float>(tex->width) * scale,
                                   static_cast<float>(tex->height) * scale);
                const ImVec2 at(box.Min.x + (size.x - shown.x) / 2, box.Min.y + (size.y - shown.y) / 2);
                dl->AddImage(tex->id, at, at + shown);
                WidgetRecord rec;
                rec.kind = "image";
                rec.label = "이미지 미리보기";
                rec.rect = ImRect(at, at + shown);
                if (ui_state().probe != nullptr) ui_state().probe->add(rec);
            } else {
                dl->AddRectFilled(box.Min, box.Max, paint(kEmptyPreviewFill));
                // Half a pixel inward puts the one-pixel line on pixel centres inside the box.
                dl->AddRect(box.Min + ImVec2(0.5f, 0.5f), box.Max - ImVec2(0.5f, 0.5f),
                            paint(kEmptyPreviewBorder), 0, 0, raw(1));
            }
        }
        if (const Json* region = json_find(editor.step_json, "region");
            region != nullptr && region->is_array()) {
            ImGui::SameLine();
            row_label("검색 영역 " + region_text(*region), palette::dim_text, 12);
            ImGui::SameLine();
            // The erase destroys what the region pointer refers to, so its text has to be drawn
            // before this.
            if (theme_button("영역 해제", 32, false).clicked) editor.step_json.erase("region");
        }
    }
    hint_line("‘이미지 캡처’로 화면에서 찾을 그림을 지정하세요 (버튼·아이콘처럼 특징적인 것이 좋습니다)");
    return action;
}

}  // namespace tav::ui
