#pragma once
// The step editor's body: each kind's rows of fields, the capture controls, the error
// line and the OK/Cancel row; and the checks a step passes before it is applied. The
// form writes only the editor's copy of the step; what needs the engine leaves it as
// an EditorAction. UI thread, inside the editor window's frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/editors/step_editor_state.h"

namespace tav {
class KeyboardLayout;
}

namespace tav::ui {

struct MainApp;

// What the key capture row asks of the desktop: whether a virtual key is down now
// (GetAsyncKeyState) and the keyboard layouts. Tests fill it with fakes.
struct EditorDesktop {
    std::function<bool(std::uint16_t)> key_down;
    const KeyboardLayout* keyboard = nullptr;
};

// The real desktop on Windows; natively no key is ever down.
[[nodiscard]] EditorDesktop system_editor_desktop();

// Draws the kind's rows, the error line and the buttons; the frame's action.
EditorAction step_editor_form(StepEditor& editor, MainApp& app, const EditorDesktop& desktop);

struct FormFrame {
    EditorAction action;
    float height = 0;  // of the framed content, in pixels
};

// The form inside its scroll area and frame, as the editor window's body draws it.
FormFrame draw_step_editor_form_frame(StepEditor& editor, MainApp& app, const EditorDesktop& desktop);

// The checks of Apply, in order, before the engine sees the step: a refusal's message,
// or none when the step may go to the engine. Changes made on the way stay (a colour
// lower-cased, "win" removed when not relative, an edited table parsed into the step).
[[nodiscard]] std::optional<std::string> check_step_edit(StepEditor& editor);

}  // namespace tav::ui
