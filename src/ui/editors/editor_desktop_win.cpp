// The step editor's desktop on Windows: GetAsyncKeyState and the system's layouts.
#include "input/keyboard_layout_win.h"
#include "ui/editors/step_editor_form.h"

namespace tav::ui {

EditorDesktop system_editor_desktop() {
    return EditorDesktop{.key_down = [](std::uint16_t vk) { return async_key_down(vk); },
                         .keyboard = &system_keyboard()};
}

}  // namespace tav::ui
