// The sync card at the top of the macro panel: whether the macro files are safe on the
// web account, a one-click sync or sign-in, and the number of macros.
#include <ctime>
#include <string>

#include "core/text.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_view/main_view.h"
#include "ui/main_view/view_widgets.h"
#include "ui/theme/text.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

constexpr std::string_view kSignInHint = "제목줄의 ‘로그인’을 눌러 웹 계정에 연결하세요.";

}  // namespace

// A time of 0 or less means no known sync, and a failed conversion is treated the same way: the
// line then only says the account is connected.
std::string sync_account_line(const std::string& email, std::int64_t last_sync_ms) {
    if (last_sync_ms > 0) {
        const std::time_t seconds = static_cast<std::time_t>(last_sync_ms / 1000);
        std::tm local{};
#ifdef _WIN32
        // The two platforms take the arguments in opposite order and report success differently,
        // zero here and a non-null pointer below. Both fill the caller's own struct.
        const bool ok = localtime_s(&local, &seconds) == 0;
#else
        const bool ok = localtime_r(&seconds, &local) != nullptr;
#endif
        char text[32];
        // strftime returns 0 when nothing was written, so the buffer is used only above 0. The
        // result looks like "03-09 14:05", in local time and without a year.
        if (ok && std::strftime(text, sizeof text, "%m-%d %H:%M", &local) > 0) {
            return email + " · 마지막 동기화 " + text;
        }
    }
    return email + " · 연결됨";
}

// The order of the tests is the priority: signed out, busy, failed, saved, and otherwise
// uploading.
SyncChip sync_chip(const MainApp& app) {
    const ViewSnapshot& s = app.snapshot;
    const bool busy = s.sync_busy || s.login_busy;
    if (!s.signed_in) return {busy ? "↻ 맞추는 중" : "○ 로그인 필요", false, std::string(kSignInHint)};
    const std::string account = sync_account_line(s.account_email, static_cast<std::int64_t>(s.last_sync_ms));
    SyncChip chip;
    // The failure note depends on the flag alone, so it stays in the tooltip while a new attempt
    // shows the busy text.
    chip.tooltip = s.sync_failed
                       ? account + "\n인터넷 연결이 돌아오면 자동으로 올립니다. 이 PC 에는 저장돼 있습니다."
                       : account;
    if (busy) {
        chip.text = "↻ 맞추는 중";
        // The highlight follows the saved state, so starting a sync does not by itself turn it
        // off.
        chip.selected = s.saved_on_web;
    } else if (s.sync_failed) {
        chip.text = "⚠ 연결 안 됨";
        chip.selected = s.saved_on_web;
    } else if (s.saved_on_web) {
        chip.text = "● 저장됨";
        chip.selected = true;
    } else {
        chip.text = "◌ 올리는 중";
    }
    return chip;
}

void show_sync_status(MainApp& app) {
    const float line_h = raw(ui_state().style.spacing.interact_height);
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const float right = w->WorkRect.Max.x;
    CenteredRow row(line_h, true, ImGui::GetStyle().ItemSpacing.x);
    row.next(view_text_size("매크로", 12));
    view_text("매크로", 12, palette::dim_text);

    const SyncChip chip = sync_chip(app);
    // The row needs each size before the chip is drawn, to centre it and decide on wrapping, so
    // this must match the text size and padding of chip_button.
    const auto chip_size = [](std::string_view text) {
        const ImVec2 ts = view_text_size(text, 12);
        return ImVec2(ts.x + 2 * raw(ui_state().style.spacing.button_padding_x),
                      ts.y + 2 * raw(ui_state().style.spacing.button_padding_y));
    };
    row.next(chip_size(chip.text));
    const Response state = chip_button(chip.text, chip.selected);
    hover_text(state, chip.tooltip);
    row.next(chip_size("↻ 동기화"));
    const Response sync = chip_button("↻ 동기화", false);
    hover_text(sync, "지금 맞추기");
    // Both chips lead to the same web page call, which is told whether the user is signed in.
    if (state.clicked || sync.clicked) open_web_run_page(app, app.snapshot.signed_in);

    const std::string count = std::to_string(app.snapshot.macro_rows.size()) + "개";
    const ImVec2 cs = view_text_size(count, 12);
    const ImRect rest = row.rest_of_line();
    // The count is right-aligned but never starts before the free space. With the edge at 300 and
    // a width of 30 it starts at 270, or at 280 if the chips reach that far.
    const float x = std::max(rest.Min.x, right - cs.x);
    ImGui::SetCursorScreenPos(ImVec2(std::floor(x), std::floor(rest.GetCenter().y - cs.y / 2)));
    view_text(count, 12, palette::dim_text);
}

}  // namespace tav::ui
