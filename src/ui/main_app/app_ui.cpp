// One frame of the main window: title bar, sign-in screen or the run bar, status panel
// and the main view or the settings screen, then the step editor, the dialogs, the
// undo notice, a pending file dialog and the window edges.
#include "ui/main_app/app_ui.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "core/env.h"
#include "engine/engine.h"
#include "ui/editors/step_editor.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_view/main_view.h"
#include "ui/mod/title_bar.h"
#include "ui/settings/settings_screen.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/context.h"
#include "ui/theme/fields.h"
#include "ui/theme/layout.h"
#include "ui/theme/response.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

constexpr const char* run_bar_id = "##run_bar";

ViewportHost* viewport() {
    return ui_state().viewport;
}

// The status line's panel along the bottom, which holds no control.
float status_panel_height() {
    return design(40);
}

// The run bar is as high as its content was in the last frame.
float run_bar_height(const Frame& frame) {
    const float margins = 2 * frame.margin_y * pixels_per_point();
    const ImGuiWindow* last = ImGui::FindWindowByName(run_bar_id);
    if (last == nullptr) return design(32) + margins;
    return std::max(last->DC.CursorMaxPos.y - last->DC.CursorStartPos.y, 0.0f) + margins;
}

void show_status_panel(MainApp& app, PanelLayout& panels) {
    panels.begin_bottom("##status_panel", status_panel_height(),
                        theme_frame(style(), palette::window_fill, 16, 0));
    show_status_bar(app);
    PanelLayout::end_panel();
}

void show_title_bar(MainApp& app, PanelLayout& panels) {
    panels.begin_top("##title_bar", design(38), theme_frame(style(), palette::window_fill, 0, 0));
    TitleBarHost host;
    host.engine_attached = app.has_engine();
    host.version = kProgramVersion;
    host.account_area = [&app](const ImRect& area) { title_bar_account_area(app, area); };
    host.account_min_width = title_bar_account_min_width(app);
    host.close_request = [&app] { handle_close_request(app); };
    host.tray_request = [&app] { hide_to_tray(app); };
    title_bar(host);
    PanelLayout::end_panel();
}

bool escape_closes_settings(const MainApp& app) {
    if (!app.settings_open || has_side_view(app.side_view) || !app.questions.empty() || app.step_editor ||
        app.key_capture_target || app.close_question_open || app.status_message || app.update_state) {
        return false;
    }
    // Not consumed here, but an Escape the frame logic already took (to cancel a hotkey
    // capture) must not also close the screen.
    return key_pressed(keys::escape, false);
}

void show_run_bar(MainApp& app, PanelLayout& panels, float width) {
    const Frame frame = theme_frame(style(), palette::deep_background, 16, design(520) > width ? 4 : 12);
    const float height = run_bar_height(frame);
    panels.begin_top(run_bar_id, height, frame);
    show_run_bar_panel(app);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float used = std::max(window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y, 0.0f);
    PanelLayout::end_panel();
    // A bar whose content changed height is laid out again at once.
    if (std::abs(used + 2 * frame.margin_y * pixels_per_point() - height) > 0.5f) {
        if (ViewportHost* vp = viewport()) vp->request_repaint();
    }
}

void show_settings_screen(MainApp& app, PanelLayout& panels, float width) {
    panels.begin_top("##settings_header", design(44), theme_frame(style(), palette::window_fill, 16, 0));
    draw_settings_header(app);
    PanelLayout::end_panel();
    panels.begin_left("##settings_pages", std::min(design(170), 0.25f * width),
                      theme_frame(style(), palette::window_fill, 8, 16));
    draw_settings_page_list(app);
    PanelLayout::end_panel();
    panels.begin_central("##settings_body", theme_frame(style(), palette::deep_background, 0, 0));
    draw_settings_body(app);
    PanelLayout::end_panel();
}

void show_main_view(MainApp& app, PanelLayout& panels, float width) {
    // Never narrower than its bottom buttons: a large font in a window the screen keeps
    // small would cut them off.
    const float macro_panel_width = std::max(std::min(design(290), 0.32f * width), macro_panel_least_width());
    panels.begin_left("##macro_panel", macro_panel_width, theme_frame(style(), palette::window_fill, 0, 0));
    show_macro_panel(app);
    PanelLayout::end_panel();
    panels.begin_central("##step_area", theme_frame(style(), palette::deep_background, 0, 0));
    show_step_area(app);
    PanelLayout::end_panel();
}

void show_step_editor_frame(MainApp& app, void* native_window) {
    if (!app.step_editor) return;
    StepEditorBox editor = std::move(app.step_editor);
    // An editor stored meanwhile gives way to the one shown.
    if (!show_step_editor(*editor, app, native_window)) app.step_editor = std::move(editor);
}

// Work queued in this frame (a job, a snapshot to take) runs in the next one, which an
// idle window draws only when asked: a close request from the system queues the quit
// with no input to follow it.
void ask_for_a_frame_if_work_is_left(const MainApp& app) {
    if (!app.jobs.empty() || app.refresh_pending) {
        if (ViewportHost* vp = viewport()) vp->request_repaint();
    }
}

}  // namespace

void show_undo_notice(MainApp& app) {
    if (!app.undo_notice) return;
    const auto now = app_now(app);
    if (app.undo_notice->expiry <= now) {
        app.undo_notice.reset();
        return;
    }
    const auto remaining = app.undo_notice->expiry - now;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const FontId font = theme_font(style(), 13);
    const ImVec2 margin(design(16), design(8));
    // One line while it fits between the window's edges, wrapped beyond. The text's room
    // is whole pixels, as the toolkit lays it out: a hair less than the measured width
    // would wrap its last word.
    const float room = std::max(vp->Size.x - 2 * raw(16) - 2 * margin.x, 1.0f);
    const float text_w = std::min(std::ceil(measure_text(font, app.undo_notice->text).x), room);
    // Over the middle of the status line, which holds no control: above it the notice
    // covered the step tool bar's buttons.
    const ImVec2 centre(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y - status_panel_height() / 2);
    ImGui::SetNextWindowPos(ImFloor(centre), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(text_w + 2 * margin.x, 0),
                                        ImVec2(text_w + 2 * margin.x, FLT_MAX));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::window_fill.packed());
    ImGui::PushStyleColor(ImGuiCol_Border, palette::border.packed());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, raw(1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, raw(8));
    ImGui::Begin("##undo_notice", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    wrapped_text(app.undo_notice->text, 13, palette::text, false);
    ImGui::End();
    if (ViewportHost* host = viewport()) {
        host->request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(remaining));
    }
}

void app_ui(MainApp& app, void* native_window) {
    const bool close_settings = escape_closes_settings(app);
    PanelLayout panels;
    show_title_bar(app, panels);

    if (sign_in_screen_shown(app, env_utf8("TAVRUNE_UI_PREVIEW"))) {
        // The editor has no place over the sign-in screen: it closes, saying why.
        close_step_editor(app, editor_closed_for_sign_in_text);
        show_status_panel(app, panels);
        panels.begin_central("##sign_in", theme_frame(style(), palette::deep_background, 24, 24));
        show_sign_in_panel(app);
        PanelLayout::end_panel();
        show_dialogs(app);
        window_resize_edges();
        ask_for_a_frame_if_work_is_left(app);
        return;
    }

    const float width = panels.remaining().GetWidth();
    show_run_bar(app, panels, width);
    show_status_panel(app, panels);
    if (app.settings_open) {
        show_settings_screen(app, panels, width);
    } else {
        show_main_view(app, panels, width);
        handle_global_shortcuts(app);
    }
    show_step_editor_frame(app, native_window);
    show_dialogs(app);
    show_undo_notice(app);
    run_pending_file_dialog(app, native_window);
    if (close_settings) app.settings_open = false;
    window_resize_edges();
    ask_for_a_frame_if_work_is_left(app);
}

}  // namespace tav::ui
