#pragma once
// The main window's own title bar and resize edges: icon, word mark and version, the
// drag region that moves and maximises the borderless window, the account area, and
// the tray, minimise, maximise and close buttons. Main thread, inside a frame; the
// viewport commands go to the window shell, which runs them after the frame.
#include <functional>
#include <string_view>

#include "ui/imgui_inc.h"

namespace tav::ui {

// What the title bar takes from the main window's application object.
struct TitleBarHost {
    bool engine_attached = false;  // without an engine (preview) the tray button does nothing
    std::string_view version;      // the program version, shown as "v{}"
    // The account area's content, laid out right to left inside the given rectangle.
    std::function<void(const ImRect& area)> account_area;
    // The narrowest the account area's content can be, in pixels: where the area beside
    // the version would be narrower, the version is left out.
    float account_min_width = 0;
    // The close button: the main window's close handling decides what closing means.
    std::function<void()> close_request;
    // The tray button; none hides the window.
    std::function<void()> tray_request;
};

// Draws the title bar into the current window (the top panel, no inner margin).
void title_bar(const TitleBarHost& host);

// Resize cursors along the window's edges and a system resize on a primary press; call
// last in the frame so the cursor wins over the widgets'.
void window_resize_edges();

// The four window buttons: tooltips, which are also their accessible names.
inline constexpr std::string_view tray_button_label = "트레이로 보내기 (단축키는 계속 동작)";
inline constexpr std::string_view minimize_button_label = "최소화";
inline constexpr std::string_view maximize_button_label = "최대화 또는 복원";
inline constexpr std::string_view close_button_label = "닫기";
inline constexpr std::string_view drag_region_label = "창 제목 표시줄";

}  // namespace tav::ui
