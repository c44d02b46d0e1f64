// The update dialog: download progress, then ready (restart now or later), opening or
// failed; the download worker's progress callback; the restart job.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

#include "core/overloaded.h"
#include "core/text.h"
#include "engine/engine.h"
#include "engine/shutdown.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"
#include "ui/main_app/dialog_parts.h"
#include "ui/main_app/modal.h"
#include "ui/theme/context.h"
#include "ui/theme/response.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

// Shortest round-trip digits, never in exponent form: a tiny first report of a large
// download reads "0.000008333333%", not "8.333333e-06%".
std::string shortest_float_text(float v) {
    // The largest float needs 39 digits in fixed form and the smallest stay below 60 characters,
    // so 64 hold any finite value. to_chars writes no terminating zero, hence the string built
    // from the pointer range.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string one_decimal_text(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    return std::string(buf, r.ptr);
}

// Counts 1024 * 1024 bytes to the megabyte: 1572864 bytes give 1.5.
double megabytes(std::uint64_t bytes) {
    return static_cast<double>(bytes) / 1048576.0;
}

// A total of 0 stands for an unknown size: the fraction then stays empty, which also avoids a
// division by zero, and the text below shows the received amount alone.
void downloading(MainApp& app, const update_ui::Downloading& state) {
    dialog_heading("업데이트 받는 중");
    dialog_space(8);
    std::optional<float> fraction;
    if (state.total != 0) {
        // Capped so that a count beyond the announced total, say 120 of 100, still gives a full
        // bar and not 1.2.
        fraction = std::min(static_cast<float>(state.done) / static_cast<float>(state.total), 1.0f);
    }
    progress_bar(fraction);
    dialog_space(4);
    label(styled_text(update_progress_text(state.done, state.total), 13), palette::weak_text);
    dialog_space(8);
    wrapped_text("다 받으면 다시 시작할지 묻습니다. 그동안 계속 쓰셔도 됩니다.", 13, palette::dim_text,
                 false);
    dialog_space(8);
    centre_answer_row({theme_button_size("숨기기", 32).x});
    // Only hides the dialog; update_state keeps its Downloading value.
    if (theme_button("숨기기", 32, false).clicked) app.update_dialog_hidden = true;
    // Asked for again on each drawn frame, so an open dialog repaints about five times a second
    // even without input.
    if (ViewportHost* vp = ui_state().viewport) vp->request_repaint_after(std::chrono::milliseconds(200));
}

// Both answers clear update_state; only the first also queues a job.
void restart_question(MainApp& app) {
    centre_answer_row({primary_button_size("지금 다시 시작", 120, 32).x,
                       theme_button_size("나중에 (다음에 켤 때 적용)", 32).x});
    if (primary_button("지금 다시 시작", 120, 32, palette::accent).clicked) {
        app.update_state.reset();
        // The window geometry is read now, while drawing, because the job later receives nothing
        // but the Engine.
        if (app.has_engine()) queue_job(app, restart_now_job(current_viewport_info()));
    }
    ImGui::SameLine();
    if (theme_button("나중에 (다음에 켤 때 적용)", 32, false).clicked) app.update_state.reset();
}

}  // namespace

// 5242880 of 10485760 bytes read "50% · 5.0 / 10.0 MB"; with a total of 0 the same count reads
// "5.0 MB".
std::string update_progress_text(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return fmt("{} MB", one_decimal_text(megabytes(done)));
    // The percentage as a 32-bit float in its shortest form: a third shows 33.333332.
    const float percent = 100.0f * static_cast<float>(done) / static_cast<float>(total);
    return fmt("{}% · {} / {} MB", shortest_float_text(percent), one_decimal_text(megabytes(done)),
               one_decimal_text(megabytes(total)));
}

void report_update_progress(const AppNotifier& notifier, std::uint64_t done, std::uint64_t total) {
    notify_app(notifier, app_event::UpdateState{update_ui::Downloading{done, total}});
}

// The job keeps its own copy of the geometry, since it runs after the caller has returned. The
// restart flag is set first so that it already holds while shutdown runs, and the empty result
// means there is no message to show.
UiJob restart_now_job(std::optional<WindowRect> geometry) {
    return [geometry](Engine& engine) -> std::optional<std::string> {
        engine.restart_after_quit = true;
        shutdown(engine, ShutdownMode::SaveFirst, geometry);
        return std::nullopt;
    };
}

// There is no catch-all handler, so a new alternative in UpdateUiState does not compile until it
// gets a branch here. Opening is the one state without a button.
void update_dialog(MainApp& app, const UpdateUiState& state) {
    std::visit(Overloaded{
                   [&](const update_ui::Downloading& s) { downloading(app, s); },
                   [&](const update_ui::Ready& s) {
                       dialog_heading("업데이트 준비 완료");
                       wrapped_text(fmt("v{}을 받았습니다. 다시 시작하면 새 버전으로 바뀝니다.", s.version),
                                    14, palette::text, false);
                       restart_question(app);
                   },
                   [&](const update_ui::Opening& s) {
                       dialog_heading("새 버전으로 여는 중");
                       wrapped_text(fmt("v{}을 받았습니다. 잠시 뒤 새 버전으로 바로 열립니다.", s.version),
                                    14, palette::text, false);
                   },
                   [&](const update_ui::Failed& s) {
                       dialog_heading("업데이트하지 못했습니다");
                       wrapped_text(fmt("인터넷 연결을 확인한 뒤 설정 › 기타 › ‘지금 확인’을 누르세요.\n\n{}",
                                        s.message),
                                    14, palette::text, false);
                       centre_answer_row({theme_button_size("닫기", 32).x});
                       // Comes last in the branch: clearing update_state may end the value that s
                       // refers to, so s must not be read after it.
                       if (theme_button("닫기", 32, false).clicked) app.update_state.reset();
                   },
               },
               state);
}

}  // namespace tav::ui
