/*
 * Fills a MainApp with made-up data so that the main window has something to draw when no engine
 * supplies it. The common state goes in first, then the account fields if signed in, and the
 * requested page last, because a page may replace or clear what was filled before and some pages
 * need the selected macro to exist. The fields are written directly instead of through
 * take_snapshot, so values that describe the same macro in several places have to be kept in
 * agreement by hand.
 */
#include "ui/main_app/preview_fixtures.h"

#include <array>
#include <string_view>

#include "core/env.h"
#include "core/path.h"
#include "engine/examples.h"
#include "steps/step_rows.h"
#include "ui/editors/step_editor_state.h"
#include "ui/main_view/step_editor_link.h"

namespace tav::ui {

namespace {

// The settings pages in the order of the settings screen's page list.
constexpr std::array<std::string_view, 6> kSettingsPages = {"keys", "run", "turbo", "etc", "file", "tools"};
// The prefix of the pages that open a step editor; a kind alone could be a settings page ("run").
constexpr std::string_view kEditPage = "edit:";

// Describes a data loop: activate a window, then between data_start and data_end click a field,
// type three columns with Tab between them, click again and wait for a pixel colour. The braced
// names in the text steps repeat the header's column names, so rename both together. The table is
// built by twelve calls that share one array, with n from 1 to 12.
std::vector<Step> sample_steps() {
    Json rows = Json::array();
    for (std::size_t n = 1; n <= 12; ++n) sample_table_rows(rows, n);
    return {
        Json{{"type", "activate"}, {"title", "ERP - 거래처 관리"}, {"exact", false}, {"timeout", 5}},
        Json{{"type", "data_start"},
             {"header", Json::array({"상호", "사업자번호", "담당자"})},
             {"rows", std::move(rows)},
             {"path", "D:\\업무\\거래처.xlsx"}},
        Json{{"type", "mouse"},
             {"x", 412},
             {"y", 238},
             {"button", "left"},
             {"action", "click"},
             {"memo", "상호 칸"}},
        Json{{"type", "text"}, {"text", "{상호}"}},
        Json{{"type", "key"}, {"key", "tab"}, {"action", "tap"}},
        Json{{"type", "text"}, {"text", "{사업자번호}"}},
        Json{{"type", "key"}, {"key", "tab"}, {"action", "tap"}},
        Json{{"type", "text"}, {"text", "{담당자}"}},
        Json{{"type", "mouse"},
             {"x", 880},
             {"y", 612},
             {"button", "left"},
             {"action", "click"},
             {"memo", "저장 버튼"}},
        Json{{"type", "wait_pixel"},
             {"x", 640},
             {"y", 120},
             {"color", "#2f9e44"},
             {"tol", 10},
             {"timeout", 10},
             {"until", "match"},
             {"memo", "저장 완료 표시"}},
        Json{{"type", "data_end"}},
    };
}

// Selects macro 0, so the first list entry and selected_macro_view must describe the same macro;
// its name is written in both. The numbers 0, 1 and 2 in the list are the macros' indexes, and the
// flag after them marks a scheduled macro, here the second.
void fill_common(MainApp& app) {
    ViewSnapshot& s = app.snapshot;
    s.selected_macro = 0;
    s.selected_rows.clear();
    s.macro_rows = {
        MacroListItem{"거래처 등록", "1", "기본", 0, false},
        MacroListItem{"아침 매출 보고서", "1", "기본", 1, true},
        MacroListItem{"로그인 자동 입력", "1", "기본", 2, false},
    };
    s.status_text = "대기 중";
    s.turbo_target_text = "왼쪽 버튼";

    // The rows come from build_step_rows, so the preview shows descriptions made from real step
    // data, unlike the handwritten ones of the "rows" page.
    const std::vector<Step> steps = sample_steps();
    app.selected_macro_view = SelectedMacroView{
        .name = "거래처 등록",
        .on_error_text = "stop",
        .hotkey_text = "",
        .step_rows = build_step_rows(steps, std::nullopt, std::nullopt),
        .repeat = 1,
        .repeat_gap = 2.0,
        .infinite = false,
        .own_hotkey = false,
    };
}

// Settings names are tried first and their position becomes the page index: "turbo" gives 2.
// Reordering kSettingsPages therefore changes which page opens.
void apply_page(MainApp& app, std::string_view page) {
    for (std::size_t i = 0; i < kSettingsPages.size(); ++i) {
        if (page == kSettingsPages[i]) {
            app.settings_open = true;
            app.settings_page = i;
            return;
        }
    }
    // The selection, the list and the selected macro's view are cleared together, so that none
    // refers to a macro that is gone. The status text stays.
    if (page == "empty") {
        app.snapshot.selected_macro.reset();
        app.snapshot.selected_rows.clear();
        app.snapshot.macro_rows.clear();
        app.selected_macro_view.reset();
    } else if (page == "update") {
        app.update_state = update_ui::Downloading{4200000, 11700000};
    } else if (page == "schedule") {
        app.side_view = view_kind::Schedule{.macro = 0, .every_min = 60, .mode = "daily", .time = "09:00"};
    } else if (page == "rows" && app.selected_macro_view) {
        // Short fixed rows for looking at the list's row layout.
        app.selected_macro_view->step_rows = {
            StepRow{.index = 0, .depth = 0, .kind = "key", .description = "Enter 누르고 떼기"},
            StepRow{.index = 1, .depth = 0, .kind = "delay", .description = "1.0초 기다리기"},
        };
    } else if (page == "add") {
        app.step_toolbar_once = true;
    } else if (page.starts_with(kEditPage) && app.snapshot.selected_macro) {
        // "edit:KIND" opens the editor of a new step of that kind in its own window.
        const std::string_view kind = page.substr(kEditPage.size());
        // For "edit:mouse" the kind is "mouse". A kind without an editor is ignored and the main
        // view stays, as it does for an unknown page. The prefix check also needs a selected
        // macro, since the new step is opened for that macro's index.
        if (step_kind_has_editor(kind)) edit_new_step(app, *app.snapshot.selected_macro, false, 0, kind);
    }
    // Every other value shows the main view as filled.
}

}  // namespace

// Without a page the main view stays as filled. When signed_in is false the account fields are
// left untouched rather than cleared, so this expects a freshly made app.
void fill_preview_fixtures(MainApp& app, bool signed_in, const std::optional<std::string>& page) {
    fill_common(app);
    if (signed_in) {
        app.snapshot.signed_in = true;
        app.snapshot.web_sync_available = true;
        app.snapshot.account_email = "preview@example.com";
        app.snapshot.current_file = path_from_utf8("매크로") / path_from_utf8("내 매크로.tvr");
    }
    if (page) apply_page(app, *page);
}

void fill_preview_app(MainApp& app) {
    // Only the presence of the sign-in variable counts, so setting it to 0 also signs in.
    fill_preview_fixtures(app, env_utf8("TAVRUNE_UI_PREVIEW_LOGIN").has_value(),
                          env_utf8("TAVRUNE_UI_PREVIEW"));
}

}  // namespace tav::ui
