// The step editor's desktop where there is none: no key is ever down.
#include "ui/editors/step_editor_form.h"

#ifndef _WIN32

namespace tav::ui {

EditorDesktop system_editor_desktop() {
    return EditorDesktop{.key_down = nullptr, .keyboard = nullptr};
}

}  // namespace tav::ui

#endif
