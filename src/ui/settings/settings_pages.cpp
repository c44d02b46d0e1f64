/*
 * Draws the settings pages one row per call: a PageCell carries the row's index, its width, the
 * app and the selected macro, and each page function maps the index to a row through a table or a
 * switch. A press then takes one of several paths: it stores a file dialog request in the app,
 * opens a view, talks to the viewport, or queues a job. The jobs at the end are closures that run
 * later with the engine, so they own what they need and read engine state only then. The string a
 * job may return carries failure text, as the autostart and undo jobs show.
 */
#include "ui/settings/settings_pages.h"

#include <atomic>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "engine/examples.h"
#include "engine/live.h"
#include "engine/status.h"
#include "engine/undo.h"
#include "ui/main_app/app_logic.h"
#include "ui/settings/setting_rows.h"
#include "ui/settings/window_centre.h"
#include "ui/theme/context.h"
#include "ui/theme/widgets.h"
#include "ui/views/side_views.h"

namespace tav::ui {

namespace {

// Each cell has the column's width and the rows' widget spacing.
class CellStyle {
  public:
    // No vertical spacing, so the gaps between rows come only from what the rows add themselves.
    // The destructor pops the style on every way out, including the early return in
    // draw_file_page_row.
    CellStyle() { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(design(8), 0)); }
    ~CellStyle() { ImGui::PopStyleVar(); }
    // A copy would pop the style a second time and unbalance ImGui's stack.
    CellStyle(const CellStyle&) = delete;
    CellStyle& operator=(const CellStyle&) = delete;
};

struct FileRow {
    std::string_view title;
    std::string_view description;
    std::string_view button;
};

// The order is tied to draw_file_page_row, whose switch and whose check for index 4 go by
// position. Moving an entry here means moving its case there.
constexpr std::array<FileRow, 8> kFileRows = {{
    {"다른 이름으로 저장", "지금 매크로 목록을 새 이름으로 웹에 저장합니다", "저장…"},
    {"최근 파일", "최근에 연 매크로 파일을 다시 엽니다", "열기…"},
    {"이전 저장으로 되돌리기", "저장할 때마다 남긴 백업에서 되살립니다", "열기…"},
    {"매크로 가져오기", "PC 에 있는 .tvr 파일의 매크로를 지금 목록에 더합니다", "가져오기…"},
    {"매크로 내보내기", "선택한 매크로 하나만 따로 저장합니다", "내보내기…"},
    {"설정 내보내기", "단축키·실행 설정을 파일로 저장합니다", "내보내기…"},
    {"설정 가져오기", "저장해 둔 설정 파일을 불러옵니다", "가져오기…"},
    {"표 결과 CSV 저장", "표로 실행한 결과를 CSV 파일로 저장합니다", "저장…"},
}};

// Leaves a request in the app instead of opening the dialog here; a later request replaces an
// earlier one. The index is passed only for exporting a macro.
void ask_file_dialog(MainApp& app, FileDialogKind kind, std::size_t macro_index = 0) {
    app.pending_file_dialog = PendingFileDialog{kind, macro_index};
}

// Uses the outer rectangle, so the window's frame counts towards the size being centred. With no
// viewport, work area or rectangle the window stays where it is.
void centre_main_window() {
    ViewportHost* viewport = ui_state().viewport;
    if (viewport == nullptr) return;
    const std::optional<ImRect> work = viewport->monitor_work_area();
    const std::optional<ImRect> outer = viewport->outer_rect();
    if (!work || !outer) return;
    viewport->send(viewport_command::MoveTo{centred_window_position(*work, outer->GetSize())});
}

void draw_dry_run_toggle(MainApp& app, RightToLeft& controls) {
    controls.next(ImVec2(design(42), design(24)));
    bool on = app.snapshot.dry_run;
    if (!toggle_switch(on, "모의 실행", false).changed) return;
    // Updates the UI's snapshot at once, so the switch does not fall back while the job waits. The
    // job carries no value: it flips whatever the engine holds when it runs.
    app.snapshot.dry_run = on;
    queue_job(app, toggle_dry_run_job());
}

void draw_autostart_toggle(MainApp& app, RightToLeft& controls) {
    constexpr std::string_view label = "Windows 시작할 때 자동 실행";
    controls.next(ImVec2(design(42), design(24)));
    bool on = app.autostart_on;
    if (!toggle_switch(on, label, false).changed) return;
    app.autostart_on = on;
    // Unlike the dry run job, this one is given the wanted state, so running it twice asks for the
    // same result. Without a platform only the app's own flag changes.
    if (app.platform) queue_job(app, set_autostart_job(app.platform, on));
}

}  // namespace

// --- Pages 단축키 and 실행.

void draw_hotkeys_page(const PageCell& cell) {
    // Needs its name: an unnamed temporary would pop the style again before the row is drawn.
    const CellStyle spacing;
    const HotkeyRow& row = kHotkeyRows.at(cell.index);
    draw_setting_row(cell.width, row.label, "", kPlainRow,
                     [&](RightToLeft& controls) { draw_hotkey_row(cell.app, controls, row.key, row.label); });
}

void draw_run_page(const PageCell& cell) {
    const CellStyle spacing;
    const NumberRow& row = kRunRows.at(cell.index);
    // Key, unit and limits come from the table entry, so a new number setting on this page needs a
    // table row and no code here.
    draw_setting_row(cell.width, row.label, row.hint, kHintRow, [&](RightToLeft& controls) {
        show_number_setting(cell.app, controls, row.key, row.label, row.unit, row.min, row.max);
    });
}

// --- Page 연타.

void draw_turbo_page(const PageCell& cell) {
    const CellStyle spacing;
    MainApp& app = cell.app;
    switch (cell.index) {
        case 0:
            show_toggle_settings(app, cell.width, "turbo_on", "연타 켜기",
                                 "버튼이나 키를 누르고 있는 동안 그 입력을 반복합니다");
            break;
        case 1:
            // The hint's 50 and the upper limit passed below are separate and must be changed
            // together.
            draw_setting_row(cell.width, "초당 횟수", "최대 50", kHintRow, [&](RightToLeft& controls) {
                show_number_setting(app, controls, "turbo_cps", "초당 횟수", "회", 1, 50);
            });
            break;
        case 2:
            show_toggle_settings(app, cell.width, "turbo_lock", "자동 연타",
                                 "켜면 한 번 눌러 계속 연타 · 한 번 더 누르면 멈춤 / 끄면 누르는 동안만");
            break;
        // Takes index 3 and anything above it. The key has to be one of kHotkeySettingKeys, or the
        // two hotkey jobs will not act on it.
        default:
            draw_setting_row(cell.width, "키보드 키", "평소 글쓰기에 안 쓰는 키를 고르세요", kHintRow,
                             [&](RightToLeft& controls) {
                                 draw_hotkey_row(app, controls, "turbo_keyboard_key", "키보드 키");
                             });
            break;
    }
}

// --- Page 기타.

void draw_other_page(const PageCell& cell) {
    const CellStyle spacing;
    MainApp& app = cell.app;
    switch (cell.index) {
        case 0: {
            // The callback only notes the press; the job is queued once the row is complete. The
            // formatted title is a temporary that lasts until draw_setting_row returns, by which
            // time the row has been drawn.
            bool clicked = false;
            draw_setting_row(cell.width, fmt("지금 버전 v{}", kProgramVersion),
                             "켤 때마다 확인해 새 버전으로 바로 바꿉니다", kHintRow,
                             [&](RightToLeft& controls) {
                                 controls.next(theme_button_size("지금 확인", 32));
                                 clicked = theme_button("지금 확인", 32, false).clicked;
                             });
            if (clicked) queue_job(app, check_update_now_job());
            break;
        }
        case 1:
            show_toggle_settings(app, cell.width, "start_in_tray", "시작할 때 트레이에서 시작",
                                 "창 없이 조용히 켜집니다");
            break;
        case 2:
            show_toggle_settings(app, cell.width, "record_relative", "기록할 때 창 기준 좌표",
                                 "창을 옮겨도 안 어긋납니다");
            break;
        case 3:
            // Not bound to a settings key like the switches around it: the state is
            // app.autostart_on, and the change goes through the platform.
            draw_setting_row(cell.width, "Windows 시작할 때 자동 실행",
                             "로그인하면 트레이에서 조용히 켜집니다", kHintRow,
                             [&](RightToLeft& controls) { draw_autostart_toggle(app, controls); });
            break;
        default:
            show_toggle_settings(
                app, cell.width, "telemetry", "사용 통계 보내기",
                "어떤 기능을 많이 쓰는지만 보냅니다 · 매크로 내용·좌표·입력한 글자는 보내지 않습니다");
            break;
    }
}

// --- Pages 파일 and 도구.

void draw_file_page_row(const PageCell& cell) {
    const CellStyle spacing;
    MainApp& app = cell.app;
    // An index past the table throws here instead of reaching the switch.
    const FileRow& row = kFileRows.at(cell.index);
    // Only the macro export depends on a selection; the other buttons stay enabled without one.
    const FeatureButton button{row.button, cell.index != 4 || cell.selected_macro.has_value()};
    // Tests whether there is an index, not its value: the only button has index 0, and a press on
    // it passes.
    if (!feature_row(cell.width, row.title, row.description, std::span(&button, 1))) return;
    switch (cell.index) {
        case 0:
            ask_file_dialog(app, FileDialogKind::SaveAs);
            break;
        case 1:
            open_view(app, "recent", cell.selected_macro);
            break;
        case 2:
            open_view(app, "backups", cell.selected_macro);
            break;
        case 3:
            ask_file_dialog(app, FileDialogKind::ImportMacros);
            break;
        case 4:
            // The button is disabled without a selection; the check also guards the dereference.
            if (cell.selected_macro) ask_file_dialog(app, FileDialogKind::ExportMacro, *cell.selected_macro);
            break;
        case 5:
            ask_file_dialog(app, FileDialogKind::ExportSettings);
            break;
        case 6:
            ask_file_dialog(app, FileDialogKind::ImportSettings);
            break;
        default:
            ask_file_dialog(app, FileDialogKind::SaveTableResults);
            break;
    }
}

void draw_tools_page(const PageCell& cell) {
    const CellStyle spacing;
    MainApp& app = cell.app;
    const std::optional<std::size_t> macro = cell.selected_macro;
    const bool selected = macro.has_value();
    // The list's backing array lives until the end of the statement that calls `row`. That is
    // enough for the span, because feature_row keeps only an index.
    auto row = [&](std::string_view title, std::string_view hint,
                   std::initializer_list<FeatureButton> buttons) {
        return feature_row(cell.width, title, hint, std::span(buttons.begin(), buttons.size()));
    };
    switch (cell.index) {
        case 0:
            // Buttons are listed from the right edge leftwards, so redo is index 0 and stands to
            // the right of undo. The same order puts "next" at 0 in the find row below.
            if (auto b = row("되돌리기 / 다시 실행", "Ctrl+Z / Ctrl+Y", {{"다시 실행"}, {"되돌리기"}})) {
                if (*b == 0) {
                    queue_redo_job(app);
                } else {
                    queue_job(app, run_undo_job());
                }
            }
            break;
        case 1:
            if (auto b =
                    row("동작 찾기", "Ctrl+F · 다음 찾기 F3", {{"다음", selected}, {"찾기…", selected}})) {
                if (*b == 0) {
                    find_again(app);
                } else {
                    open_view(app, "find", macro);
                }
            }
            break;
        case 2:
            if (row("조각", "자주 쓰는 동작 묶음을 꺼내 씁니다", {{"열기…"}}))
                open_view(app, "snippets", macro);
            break;
        case 3:
            draw_setting_row(cell.width, "모의 실행", "입력을 실제로 보내지 않고 순서만 확인합니다", kHintRow,
                             [&](RightToLeft& controls) { draw_dry_run_toggle(app, controls); });
            break;
        case 4:
            // The selection only enables the button; the job is given no macro and works from the
            // engine alone.
            if (row("실패 행만 다시 실행", "표로 실행하다 실패한 행만 다시 돌립니다", {{"실행", selected}})) {
                queue_job(app, [](Engine& engine) { return rerun_failed_rows_command(engine); });
            }
            break;
        case 5:
            if (row("예약 실행", "정한 시각에 선택한 매크로를 실행합니다", {{"열기…", selected}})) {
                open_view(app, "schedule", macro);
            }
            break;
        case 6:
            if (row("실행 로그", "지금까지의 실행 기록을 봅니다", {{"열기…"}})) open_view(app, "log", macro);
            break;
        case 7:
            if (row("예제 매크로 만들기", "따라 해 볼 수 있는 예제를 목록에 더합니다", {{"만들기"}})) {
                queue_job(app, [](Engine& engine) -> std::optional<std::string> {
                    add_examples_command(engine);
                    return std::nullopt;
                });
            }
            break;
        case 8:
            // Acts on the viewport directly, without a job, since no engine state is involved.
            if (row("창 가운데로", "창을 화면 가운데로 옮깁니다", {{"옮기기"}})) centre_main_window();
            break;
        default:
            if (row("tavrune 정보", "버전과 만든 곳을 봅니다", {{"열기…"}})) open_view(app, "about", macro);
            break;
    }
}

// --- Jobs.

UiJob check_update_now_job() {
    return [](Engine& engine) -> std::optional<std::string> {
        // The hook is optional: where it is not set, the press has no effect.
        if (engine.ops.start_update_check) engine.ops.start_update_check(engine, true);
        return std::nullopt;
    };
}

// Leads with what the user can do and puts the system's own error last, after a blank line.
std::string autostart_failure_text(std::string_view system_error) {
    return fmt(
        "Windows 시작 설정을 바꾸지 못했습니다. Windows 설정의 시작 앱에 tavrune가 표시되면 그곳에서 켜거나 "
        "끄세요.\n\n자동 실행을 변경하지 못했습니다: {}",
        system_error);
}

// Sharing ownership keeps the platform alive until the job has run, even if the app lets go of its
// pointer first. Success returns nothing; a failure returns the text to show.
UiJob set_autostart_job(std::shared_ptr<AppPlatform> platform, bool enabled) {
    return [platform = std::move(platform), enabled](Engine&) -> std::optional<std::string> {
        if (auto changed = platform->set_autostart(enabled); !changed)
            return autostart_failure_text(changed.error().full_text());
        return std::nullopt;
    };
}

// Flips one of two places. During a single dry pass that is the value to be restored afterwards;
// otherwise it is the run context's flag. Either way now_on ends up as the new state of the
// switch, which picks the toast.
UiJob toggle_dry_run_job() {
    return [](Engine& engine) -> std::optional<std::string> {
        bool now_on = false;
        // Tests whether a value is held, not whether it is true: a held false also means a pass is
        // running, and it becomes true here while run_context->dry_run is left alone.
        if (engine.dry_run_after_pass) {
            // A single dry pass is running in the switch's place: the switch is what the
            // next run starts from, and the pass stays dry.
            engine.dry_run_after_pass = !*engine.dry_run_after_pass;
            now_on = *engine.dry_run_after_pass;
        } else {
            std::atomic<bool>& flag = engine.run_context->dry_run;
            bool before = flag.load();
            // A failed exchange reloads `before` with the current value, and the weak form may
            // fail without cause, so the loop repeats until the flip rests on the value really
            // there. Afterwards `before` is the old state: false means the flag is now true.
            while (!flag.compare_exchange_weak(before, !before)) {
            }
            now_on = !before;
        }
        show_toast(engine,
                   now_on ? "모의 실행. 실제 입력 없이 흐름만 확인합니다" : "실제 실행으로 돌아왔습니다",
                   1200);
        // Follows the flip, so the status line and whoever handles the refresh work from the new
        // state.
        update_status_line(engine);
        notify(engine, app_event::Refresh{});
        return std::nullopt;
    };
}

UiJob run_undo_job() {
    return [](Engine& engine) -> std::optional<std::string> {
        // The `true` selects undo in a function that serves both directions; its error message
        // becomes the job's text.
        if (auto undone = undo_or_redo(engine, true); !undone) return undone.error().message;
        return std::nullopt;
    };
}

}  // namespace tav::ui
