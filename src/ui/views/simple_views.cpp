// The view dispatch and the simple bodies: help, about, run log, recent files, the
// pre-run check's findings and find.
#include <string>

#include "core/overloaded.h"
#include "core/path.h"
#include "core/text.h"
#include "core/utf8.h"
#include "engine/engine.h"
#include "ui/main_app/app_logic.h"
#include "ui/theme/context.h"
#include "ui/theme/widgets.h"
#include "ui/views/side_views.h"
#include "ui/views/view_bodies.h"
#include "ui/views/view_jobs.h"
#include "ui/views/view_parts.h"

namespace tav::ui {

namespace {

constexpr float kButtonHeight = 32;

// Copies the log into one string under the engine lock and releases it on return, so the text is
// laid out and drawn without holding the lock. Lines are separated by a newline with none at the
// end; without an engine the result is empty.
std::string joined_run_log(MainApp& app) {
    if (!app.has_engine()) return {};
    auto engine = app.engine->lock();
    std::string text;
    for (std::size_t i = 0; i < engine->run_log.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text.append(engine->run_log[i]);
    }
    return text;
}

// A theme button whose text is in `colour` in every state; a long message (a window
// title can be any length) wraps inside the dialog instead of running past its edge.
Response coloured_button(std::string_view text, Color colour) {
    // The visuals are shared by the whole UI, so the three text colours are replaced just for this
    // one button and put back right after it is drawn. A return added between the two steps would
    // leave later widgets in this colour.
    Visuals& visuals = ui_state().style.visuals;
    const Color saved[] = {visuals.inactive.text, visuals.hovered.text, visuals.active.text};
    visuals.inactive.text = visuals.hovered.text = visuals.active.text = colour;
    const Response r = theme_button_wrapped(text, kButtonHeight);
    visuals.inactive.text = saved[0];
    visuals.hovered.text = saved[1];
    visuals.active.text = saved[2];
    return r;
}

}  // namespace

// Passes control to the body of the alternative that view holds and hands its close request back.
// Overloaded has no catch-all, so a new view kind fails to compile until it gets a case here.
bool show_view(MainApp& app, ViewKind& view) {
    return std::visit(Overloaded{
                          [](view_kind::None&) { return false; },
                          [](view_kind::Help& v) { return show_help_view(v); },
                          [](view_kind::About&) { return show_about_view(); },
                          [&](view_kind::Log&) { return show_log_view(app); },
                          [&](view_kind::Recent& v) { return show_recent_view(app, v); },
                          [&](view_kind::Backups& v) { return show_backups_view(app, v); },
                          [&](view_kind::Preflight& v) { return show_preflight_view(app, v); },
                          [&](view_kind::Schedule& v) { return show_schedule_view(app, v); },
                          [&](view_kind::Find& v) { return show_find_view(app, v); },
                          [&](view_kind::Snippets& v) { return show_snippets_view(app, v); },
                          [&](view_kind::DeleteSnippet& v) { return show_delete_snippet_view(app, v); },
                          [&](view_kind::TextPrompt& v) { return show_text_prompt_view(app, v); },
                          [&](view_kind::BulkRetry& v) { return show_bulk_retry_view(app, v); },
                          [&](view_kind::BulkDelay& v) { return show_bulk_delay_view(app, v); },
                      },
                      view);
}

bool show_help_view(const view_kind::Help& view) {
    wrapped_text(view.text, 14, palette::text, true);
    return false;
}

bool show_about_view() {
    view_label(fmt("tavrune v{}", kProgramVersion));
    view_label("Windows용 매크로 기록·실행 도구");
    return false;
}

bool show_log_view(MainApp& app) {
    const std::string text = joined_run_log(app);
    if (text.empty()) {
        label(styled_text_copy("실행 로그가 없습니다.", 12), palette::dim_text);
        probe_widget("label", "실행 로그가 없습니다.", {});
    } else {
        wrapped_text(text, 12.5f, palette::text, true);
    }
    // The view stays open after the click; since the text is read from the engine on each frame,
    // it turns empty once the job has run.
    if (theme_button("지우기", kButtonHeight, false).clicked) queue_job(app, clear_run_log_job());
    return false;
}

bool show_recent_view(MainApp& app, const view_kind::Recent& view) {
    if (view.files.empty()) {
        label(styled_text_copy("최근에 연 파일이 없습니다.", 12), palette::dim_text);
        probe_widget("label", "최근에 연 파일이 없습니다.", {});
        return false;
    }
    for (std::size_t i = 0; i < view.files.size(); ++i) {
        // Files in different folders can have the same display text, and ImGui derives a button's
        // identity from its text. The index keeps them apart.
        ImGui::PushID(static_cast<int>(i));
        const Response r = theme_button(path_to_display_string(view.files[i]), kButtonHeight, false);
        hover_text(r, path_to_utf8(view.files[i]));
        // Popped before the click is handled, so that the return inside the loop leaves the ID
        // stack balanced.
        ImGui::PopID();
        if (r.clicked) {
            queue_job(app, open_recent_file_job(view.files[i]));
            return true;
        }
    }
    return false;
}

// Draws the findings stored in the view and does not run the check again, so they show the state
// at the time they were gathered.
bool show_preflight_view(MainApp& app, const view_kind::Preflight& view) {
    if (view.findings.empty()) view_label("정상 · 점검 결과 문제가 없습니다.");
    for (std::size_t i = 0; i < view.findings.size(); ++i) {
        const PreflightFinding& finding = view.findings[i];
        const Color colour = finding.warning ? palette::warning : palette::danger;
        const std::string_view kind = finding.warning ? "경고" : "오류";
        // A finding about the whole macro has no step to jump to, so it is a plain label instead
        // of a button.
        if (!finding.step) {
            view_label(fmt("{} · {}", kind, finding.message), colour);
            continue;
        }
        ImGui::PushID(static_cast<int>(i));
        const bool clicked =
            coloured_button(fmt("{} · {}번 · {}", kind, *finding.step + 1, finding.message), colour).clicked;
        ImGui::PopID();
        if (clicked) {
            // Selects the step and asks the list to scroll to it, then leaves the settings screen
            // and closes this view, so that neither covers the step.
            set_ui_selection(app, view.macro, {*finding.step});
            app.scroll_to_step_row = *finding.step;
            app.settings_open = false;
            return true;
        }
    }
    // Offered whatever the findings are, errors included; they inform the user but do not block
    // the run.
    if (theme_button("이대로 실행", kButtonHeight, false).clicked) {
        queue_job(app, run_macro_job(view.macro));
        return true;
    }
    return false;
}

bool show_find_view(MainApp& app, view_kind::Find& view) {
    // Field and button are both drawn before either is tested, so a click and Enter take the same
    // path.
    const Response field = view_text_field("find_query", view.query, "찾을 동작 설명이나 메모", false);
    const bool clicked = primary_button("찾기", 80, kButtonHeight, palette::accent).clicked;
    if (!clicked && !confirmed_with_enter(field)) return false;
    // Trimming serves just the emptiness test, so a query of spaces is refused; otherwise the
    // query is passed on as typed.
    if (trim_unicode(view.query).empty()) {
        app.status_message = "찾을 내용을 입력하세요.";
        return false;
    }
    // Searches from the first row. The result doubles as the close request, so the view stays open
    // for another try when find_next returns false.
    return find_next(app, view.macro, view.query, 0);
}

}  // namespace tav::ui
