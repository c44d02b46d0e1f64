#pragma once
// The step editor window's dark title bar: the caption, its text and the border in the
// editor's colours, set through the desktop window manager on the active window when it
// is the editor (its title matches). UI thread.
#include <string_view>

namespace tav::ui {

// True when the active window's title (at most 31 UTF-16 units read) is `title` and the
// attributes were set (their failures are ignored); false when the title did not match
// or could not be read, so the caller tries again next frame. Natively always false.
bool style_editor_title_bar(std::string_view title);

}  // namespace tav::ui
