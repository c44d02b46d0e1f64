#pragma once
// The step editor's field widgets, each bound to one key of the step being edited: it
// reads the key every frame and writes it only when the user changed the value. Also
// the window title field with its picker, the window title panel, the call-target combo
// and the PNG check of pictures. UI thread, inside the editor window's frame
// (check_png_image: any thread).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "screen/pixel_image.h"
#include "ui/editors/step_editor_state.h"

namespace tav::ui {

struct MainApp;

// One radio button's stored value and its label.
struct ChoiceOption {
    std::string_view value;
    std::string_view label;
};

// `label_column` (pixels, from the row's start) puts the field there when the label is
// narrower, so that the fields of rows above each other line up.
void edit_int_key(Json& step, std::string_view key, std::string_view label, std::int64_t fallback,
                  std::int64_t min, std::int64_t max, float label_column = 0);
void edit_decimal_key(Json& step, std::string_view key, std::string_view label, double fallback);
void edit_string_key(Json& step, std::string_view key, bool multi_line);
void edit_bool_key(Json& step, std::string_view key, std::string_view label);
void edit_choice_key(Json& step, std::string_view key, std::span<const ChoiceOption> options);
void edit_window_title_key(Json& step, std::string_view key, const std::vector<std::string>& titles);

// The "창 제목" row with "새로고침", the title field and "exact"; RefreshWindows on a click.
EditorAction draw_window_title_panel(StepEditor& editor);

// The call form's combo over the window's macro names, leaving out the editor's own
// macro; a pick replaces `target`.
void show_call_target_combo(const MainApp& app, std::size_t own_macro, std::string& target);

// The PNG bytes as an 8-bit RGBA picture, or "PNG 이미지를 읽을 수 없습니다.".
[[nodiscard]] Result<PixelImage> check_png_image(std::span<const std::uint8_t> bytes);

}  // namespace tav::ui
