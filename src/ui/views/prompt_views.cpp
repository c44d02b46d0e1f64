// The one-value views: the text prompt (rename, memo, snippet name) and the bulk
// changes of retries and delays. Each confirms with one button, queues one job and
// closes.
#include "core/overloaded.h"
#include "core/utf8.h"
#include "engine/live.h"
#include "ui/main_app/app_logic.h"
#include "ui/theme/widgets.h"
#include "ui/views/view_bodies.h"
#include "ui/views/view_parts.h"

namespace tav::ui {

namespace {

constexpr std::int64_t kMaxRetryCount = 20;
// The largest whole number of milliseconds the number field can hold exactly (the
// field works in doubles); far beyond any wait anyone types.
constexpr std::int64_t kMaxMilliseconds = 9'223'372'036'854'774'784;

void show_bulk_retry_count_field(std::int64_t& count) {
    row_label("재시도 횟수 (0이면 사용 안 함)");
    bounded_number_field("retry_count", count, 0, kMaxRetryCount);
}

void show_bulk_retry_wait_field(std::int64_t& wait_ms) {
    row_label("재시도 간격 (밀리초)");
    // The upper bound is 2^63 - 1024. Doubles just below 2^63 lie 1024 apart, so the int64 maximum
    // itself would round up to 2^63, which no longer fits the integer.
    bounded_number_field("retry_wait_ms", wait_ms, 0, kMaxMilliseconds);
}

void show_bulk_delay_field(std::int64_t& ms) {
    row_label("지연 시간 (밀리초)");
    bounded_number_field("delay_ms", ms, 0, kMaxMilliseconds);
}

}  // namespace

// The purpose variant holds the target of the edit, so one view serves three jobs: it picks the
// hint, the kind of field and, on confirmation, the job to queue.
bool show_text_prompt_view(MainApp& app, view_kind::TextPrompt& view) {
    const bool memo = std::holds_alternative<text_prompt::StepMemo>(view.purpose);
    // Each lambda returns a string literal, which gives std::visit the single return type it needs
    // and keeps the string_view valid after the call.
    const std::string_view hint = std::visit(Overloaded{
                                                 [](const text_prompt::RenameMacro&) { return "매크로 이름"; },
                                                 [](const text_prompt::StepMemo&) { return ""; },
                                                 [](const text_prompt::SaveSnippet&) { return "조각 이름"; },
                                             },
                                             view.purpose);
    const Response field = view_text_field("prompt_text", view.text, hint, memo);
    const bool clicked = primary_button("확인", 80, 32, palette::accent).clicked;
    // A memo is confirmed by the button alone; Enter in its field never closes the view. The other
    // two purposes accept either.
    if (!clicked && (memo || !confirmed_with_enter(field))) return false;
    // Trims a copy, so view.text stays as typed. An empty result is still handed to the job.
    std::string text(trim_unicode(view.text));
    // Exactly one alternative runs, so moving text in all three lambdas is sound.
    std::visit(Overloaded{
                   [&](const text_prompt::RenameMacro& p) { queue_rename_macro_job(app, std::move(text), p.macro); },
                   [&](const text_prompt::StepMemo& p) { queue_step_memo_job(app, std::move(text), p.macro, p.rows); },
                   [&](const text_prompt::SaveSnippet& p) {
                       queue_save_snippet_job(app, std::move(text), p.macro, p.rows);
                   },
               },
               view.purpose);
    return true;
}

bool show_bulk_retry_view(MainApp& app, view_kind::BulkRetry& view) {
    show_bulk_retry_count_field(view.count);
    show_bulk_retry_wait_field(view.wait_ms);
    if (!primary_button("적용", 80, 32, palette::accent).clicked) return false;
    // The job gets its own copies because the view closes on this return and may be gone when the
    // job runs. The lambda is mutable so that it can move its rows into the command, which leaves
    // them spent after one run.
    queue_job(app, [rows = view.rows, macro = view.macro, count = view.count,
                    wait = view.wait_ms](Engine& engine) mutable -> std::optional<std::string> {
        return apply_bulk_retry_command(engine, std::move(rows), macro, count, wait);
    });
    return true;
}

bool show_bulk_delay_view(MainApp& app, view_kind::BulkDelay& view) {
    view_label("선택한 지연 동작에 적용합니다.");
    show_bulk_delay_field(view.ms);
    if (!primary_button("적용", 80, 32, palette::accent).clicked) return false;
    // Copied and moved as in the retry job, for the same reasons.
    queue_job(app, [rows = view.rows, macro = view.macro,
                    ms = view.ms](Engine& engine) mutable -> std::optional<std::string> {
        return apply_bulk_delay_command(engine, std::move(rows), macro, ms);
    });
    return true;
}

}  // namespace tav::ui
