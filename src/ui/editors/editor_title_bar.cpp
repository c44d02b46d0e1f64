// Without a desktop window manager there is no title bar to style.
#include "ui/editors/editor_title_bar.h"

#ifndef _WIN32

namespace tav::ui {

bool style_editor_title_bar(std::string_view /*title*/) {
    return false;
}

}  // namespace tav::ui

#endif
