#pragma once
// The capture controls of the step editor's form: the key capture rows of a key step,
// the coordinate panel (point, colour, window-relative option) and the image panel
// (capture buttons, name, file, preview, search region). Values taken at once go into
// the step; what needs the dialog comes back as an EditorAction. UI thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/editors/step_editor_form.h"
#include "ui/editors/step_editor_state.h"

namespace tav::ui {

struct MainApp;

// The virtual keys the key capture row polls, in polling order.
[[nodiscard]] const std::vector<std::uint16_t>& polled_keys();

// The name a newly pressed polled key is stored under: its key name, else the layout's
// character for it, else "vk:" and the code.
[[nodiscard]] std::string polled_key_name(std::uint16_t vk, const EditorDesktop& desktop);

// The first key of `now` that is not in `before`, in polling order.
[[nodiscard]] std::optional<std::uint16_t> newly_pressed_key(const std::vector<std::uint16_t>& before,
                                                             const std::vector<std::uint16_t>& now);

void draw_key_capture_row(StepEditor& editor, const MainApp& app, const EditorDesktop& desktop);
EditorAction draw_point_panel(StepEditor& editor, const Json& settings, bool with_colour);
EditorAction draw_image_panel(StepEditor& editor);

}  // namespace tav::ui
