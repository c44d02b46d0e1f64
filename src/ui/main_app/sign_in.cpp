// The sign-in screen shown until a web account is connected, and the title bar's
// account area: sign-in button, or the account's e-mail with sign-out.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/text.h"
#include "engine/account_commands.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"
#include "ui/theme/context.h"
#include "ui/theme/fields.h"
#include "ui/theme/response.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

// Moves the cursor so that an item `width` wide is centred in the column.
void centre_next(float column_left, float column_width, float width) {
    ImGui::SetCursorScreenPos(
        ImVec2(column_left + std::max(0.0f, (column_width - width) / 2), ImGui::GetCursorScreenPos().y));
}

void login_gate(MainApp& app, float column_left, float column_width) {
    const StyledText title = styled_text("로그인하고 시작하세요", 16);
    centre_next(column_left, column_width, measure_text(title.font, title.text).x);
    label(title, palette::text);
    add_space(design(8));
    const FontId body = theme_font(style(), 14);
    ImGui::SetCursorScreenPos(ImVec2(column_left, ImGui::GetCursorScreenPos().y));
    detail::text_lines(
        "tavrune 는 매크로와 설정을 웹 계정에 저장합니다. 어느 PC 에서 열어도 같은 매크로가 그대로 나옵니다.",
        body, palette::weak_text, 1.45f * font_pixels(body), false, true);
    add_space(design(16));
    const bool busy = app.snapshot.login_busy;
    const std::string_view text = busy ? "연결하는 중…" : "로그인";
    centre_next(column_left, column_width, primary_button_size(text, 120, 32).x);
    ImGui::BeginDisabled(busy);
    const bool clicked = primary_button(text, 120, 32, palette::accent).clicked;
    ImGui::EndDisabled();
    if (clicked) open_web_run_page(app, false);
    add_space(design(12));
    const FontId small = theme_font(style(), 13);
    ImGui::SetCursorScreenPos(ImVec2(column_left, ImGui::GetCursorScreenPos().y));
    detail::text_lines(
        fmt("누르면 브라우저에서 {} 이 열립니다. 로그인하면 이 프로그램에 자동으로 연결됩니다.",
            web_host_name()),
        small, palette::dim_text, 1.45f * font_pixels(small), false, true);
}

ImVec2 sign_in_button_size() {
    return primary_button_size("로그인", 64, 26);
}

ImVec2 sign_out_button_size() {
    return theme_button_size("로그아웃", 26);
}

}  // namespace

bool sign_in_screen_shown(const MainApp& app, const std::optional<std::string>& preview) {
    const bool login_preview = preview && *preview == "login";
    return (app.has_engine() || login_preview) && !app.snapshot.signed_in;
}

void show_sign_in_panel(MainApp& app) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float width = std::min(design(440), avail.x);
    const float ppp = pixels_per_point();
    add_space(round_to_32th(std::max(0.0f, (avail.y - design(260)) * 0.4f) / ppp) * ppp);

    // The card: fill, outline and rounding behind content inset by its margins.
    const float margin = design(24);
    const ImVec2 start(window->DC.CursorPos.x + std::max(0.0f, (avail.x - width) / 2),
                       window->DC.CursorPos.y);
    ImDrawListSplitter splitter;
    splitter.Split(window->DrawList, 2);
    splitter.SetCurrentChannel(window->DrawList, 1);
    // Wrapped text measures what is left of the content region, not the work rectangle:
    // both end at the card's inner edge while its content is laid out.
    const float saved_work_max = window->WorkRect.Max.x;
    const float saved_content_max = window->ContentRegionRect.Max.x;
    const float column_left = start.x + margin;
    const float column_width = std::max(width - 2 * margin, 1.0f);
    window->WorkRect.Max.x = column_left + column_width;
    window->ContentRegionRect.Max.x = column_left + column_width;
    window->DC.CursorPos = ImVec2(column_left, start.y + margin);
    ImGui::BeginGroup();
    login_gate(app, column_left, column_width);
    ImGui::EndGroup();
    window->WorkRect.Max.x = saved_work_max;
    window->ContentRegionRect.Max.x = saved_content_max;
    const ImRect card(start, ImVec2(start.x + width, ImGui::GetItemRectMax().y + margin));
    splitter.SetCurrentChannel(window->DrawList, 0);
    window->DrawList->AddRectFilled(card.Min, card.Max, paint(palette::window_fill), raw(12));
    window->DrawList->AddRect(card.Min, card.Max, paint(palette::border), raw(12), 0, raw(1));
    splitter.Merge(window->DrawList);
    window->DC.CursorPos = ImVec2(window->DC.CursorPos.x, card.Max.y);
    ImGui::ItemSize(ImVec2(0, 0));
}

void title_bar_account_area(MainApp& app, const ImRect& area) {
    const float spacing = raw(style().spacing.item_x);
    const std::string host = web_host_name();
    if (!app.snapshot.signed_in) {
        const ImVec2 size = sign_in_button_size();
        ImGui::SetCursorScreenPos(ImVec2(area.Max.x - size.x, area.GetCenter().y - size.y / 2));
        const Response r = primary_button("로그인", 64, 26, palette::accent);
        const std::string tip = fmt("브라우저에서 {} 에 로그인하면 설정이 맞춰집니다", host);
        hover_text(r, tip);
        if (r.clicked) open_web_run_page(app, false);
        return;
    }

    float right = area.Max.x;
    const ImVec2 out_size = sign_out_button_size();
    ImGui::SetCursorScreenPos(ImVec2(right - out_size.x, area.GetCenter().y - out_size.y / 2));
    const Response out = theme_button("로그아웃", 26, false);
    hover_text(out, "이 PC 에서 로그아웃합니다. 다시 로그인하면 매크로가 그대로 나옵니다");
    if (out.clicked) {
        queue_job(app, [](Engine& engine) -> std::optional<std::string> {
            logout_command(engine);
            return std::nullopt;
        });
    }
    right -= out_size.x + spacing + design(8);

    // The e-mail, cut with an ellipsis where the dot left of it would leave the area; both
    // are left out where not even the ellipsis fits.
    const std::string& email = app.snapshot.account_email;
    const std::string shown = email.empty() ? std::string("로그인됨") : email;
    const StyledText text = styled_text_copy(shown, 12);
    const ImVec2 ts = measure_text(text.font, text.text);
    // Whether it fits is judged on the measured width: the rectangle's width, taken
    // back from its edges, can come out a hair narrower and cut the last letter.
    const float room = right - area.Min.x - (spacing + design(7));
    if (ts.x > room && measure_text(text.font, ellipsis).x > room) return;
    const bool fits = ts.x <= room;
    const float label_w = std::max(0.0f, std::min(ts.x, room));
    const ImRect label_rect(ImVec2(right - label_w, area.GetCenter().y - ts.y / 2),
                            ImVec2(right, area.GetCenter().y + ts.y / 2));
    if (fits) {
        draw_text(ImGui::GetWindowDrawList(), text.font,
                  ImVec2(label_rect.Min.x, std::floor(area.GetCenter().y - font_pixels(text.font) / 2)),
                  paint(palette::weak_text), shown);
    } else {
        elide_text_to_width(label_rect, shown, text.font, palette::weak_text);
    }
    ImGui::SetCursorScreenPos(label_rect.Min);
    ImGui::ItemSize(label_rect.GetSize());
    const ImGuiID label_id = ImGui::GetID("account e-mail");
    if (ImGui::ItemAdd(label_rect, label_id)) {
        Response r;
        r.id = label_id;
        r.rect = label_rect;
        r.hovered = ImGui::IsItemHovered();
        hover_text(r, email);
        probe_widget("label", shown, r, std::nullopt, email);
    }
    right -= label_w + spacing;

    // The teal dot.
    const ImVec2 dot(right - design(4), area.GetCenter().y);
    ImGui::GetWindowDrawList()->AddCircleFilled(dot, design(3), paint(palette::accent));
}

float title_bar_account_min_width(const MainApp& app) {
    return app.snapshot.signed_in ? sign_out_button_size().x : sign_in_button_size().x;
}

}  // namespace tav::ui
