// The status line: the state dot, the status text and, at the right end, the macro file
// with its change mark and the auto-fire target with its on mark.
#include <algorithm>

#include "core/env.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_view/main_view.h"
#include "ui/main_view/view_widgets.h"
#include "ui/theme/context.h"
#include "ui/theme/fields.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

std::string status_line_text(const MainApp& app) {
    std::string text = app.status_line ? *app.status_line : app.snapshot.status_text;
    // The news of the last save is out of date once the macros changed again; the file
    // part of the line says "바뀜" then.
    if (app.snapshot.dirty && text.starts_with(kSavedStatusPrefix)) text.clear();
    if (text.empty()) text = "대기 중";
    return text;
}

std::string file_status_text(const MainApp& app) {
    std::string text = app.snapshot.current_file ? path_to_display_string(*app.snapshot.current_file)
                                                 : std::string("저장하지 않은 매크로");
    if (app.snapshot.dirty) text += " · 바뀜";
    return text;
}

bool file_status_shown(const MainApp& app, const std::optional<std::string>& preview) {
    if (app.snapshot.signed_in) return true;
    return !app.has_engine() && preview.value_or("") != "login";
}

void show_status_bar(MainApp& app) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // The top line spans the whole panel, its side margins included.
    const float y = std::floor(w->Pos.y) + 0.5f;
    w->DrawList->PushClipRect(w->Pos, w->Pos + w->Size, false);
    w->DrawList->AddLine(ImVec2(w->Pos.x, y), ImVec2(w->Pos.x + w->Size.x, y), paint(palette::border),
                         raw(1));
    w->DrawList->PopClipRect();

    const ImRect inner(w->WorkRect.Min, ImVec2(w->WorkRect.Max.x, w->Pos.y + w->Size.y));
    const float line_h = inner.GetHeight();
    ImGui::SetCursorScreenPos(inner.Min);
    CenteredRow row(line_h, false, ImGui::GetStyle().ItemSpacing.x);

    // The dot keeps its size in points whatever the font size.
    row.next(ImVec2(raw(8), raw(8)));
    const ImVec2 dot = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(raw(8), raw(8)));
    const Color dot_colour = app.snapshot.recording ? palette::danger
                             : app.snapshot.running ? palette::accent
                                                    : palette::dim_text;
    w->DrawList->AddCircleFilled(dot + ImVec2(raw(4), raw(4)), raw(4), paint(dot_colour), 16);

    const std::string text = status_line_text(app);
    const ImRect rest = row.rest_of_line();

    // Right to left: the file part at the right end, the auto-fire part to its left.
    float right = rest.Max.x;
    std::string file;
    if (file_status_shown(app, env_utf8("TAVRUNE_UI_PREVIEW"))) file = file_status_text(app);
    std::string turbo;
    if (!app.snapshot.turbo_target_text.empty()) {
        turbo = "연타 " + app.snapshot.turbo_target_text + (app.snapshot.turbo_on ? " · 켜짐" : "");
    }
    auto place_right = [&](const std::string& t) {
        const ImVec2 size = view_text_size(t, 12);
        right -= size.x;
        ImGui::SetCursorScreenPos(ImVec2(std::floor(right), std::floor(rest.GetCenter().y - size.y / 2)));
        view_text(t, 12, palette::dim_text);
    };
    if (!file.empty()) place_right(file);
    if (!turbo.empty()) {
        if (!file.empty()) right -= design(16);
        place_right(turbo);
    }

    // The status text takes what is left and is cut with "…" before the right-hand group.
    const ImVec2 ts = view_text_size(text, 13);
    const ImRect text_rect(ImVec2(rest.Min.x, rest.GetCenter().y - ts.y / 2),
                           ImVec2(std::max(rest.Min.x, right - design(16)), rest.GetCenter().y + ts.y / 2));
    ImGui::SetCursorScreenPos(text_rect.Min);
    if (ts.x <= text_rect.GetWidth()) {
        view_text(text, 13, palette::weak_text);
    } else {
        elide_text_to_width(text_rect, text, theme_font(ui_state().style, 13), palette::weak_text);
        probe_widget("text", text, Response{.rect = text_rect});
    }
}

}  // namespace tav::ui
