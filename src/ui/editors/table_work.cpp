// The step editor's table worker: reading table files and preparing large tables for
// Apply off the window thread.
#include "ui/editors/table_work.h"

#include <new>
#include <utility>

#include "engine/app_event.h"
#include "steps/normalize.h"
#include "ui/editors/capture_worker.h"
#include "ui/editors/step_editor_state.h"

namespace tav::ui {

namespace {

// Below these a table is prepared at once on the window thread: it takes well under
// a frame.
constexpr std::size_t kInlineTableCells = 20000;
// In bytes of the text box, 262144 in all, as the text is not yet split into cells when the choice
// is made.
constexpr std::size_t kInlineTableText = 256 << 10;

}  // namespace

Result<std::unique_ptr<TableWork>> TableWork::start(TableWorkKind kind, Body body, std::function<void()> wake,
                                                    ThreadStarter& starter) {
    std::unique_ptr<TableWork> work(new TableWork(kind));
    auto thread =
        spawn_thread(starter, "tavrune-table",
                     [body = std::move(body), progress = work->progress_, wake = std::move(wake)]() mutable {
                         TableWorkResult result = body(*progress);
                         if (wake) wake();
                         return result;
                     });
    if (!thread) return std::unexpected(std::move(thread.error()));
    work->thread_ = std::move(*thread);
    return work;
}

// Blocks until the body returns, so a body should look at its progress often. The test covers a
// work whose thread never started, which start() drops on its error path.
TableWork::~TableWork() {
    stop_.request_stop();
    if (thread_) {
        [[maybe_unused]] auto ended = thread_.join();
    }
}

std::optional<TableWorkResult> TableWork::take() {
    if (!thread_ || !finished()) return std::nullopt;
    auto ended = thread_.join();
    if (ended) return std::move(*ended);
    const std::string text = "표 작업을 마치지 못했습니다. " + ended.error().what;
    // The answer keeps the alternative that belongs to the kind of work, so a load that broke down
    // still arrives as a load's failure and an Apply as a refusal.
    if (kind_ == TableWorkKind::Load) return TableWorkResult(Result<LoadedTable>(fail(text)));
    PreparedEdit lost;
    lost.refusal = text;
    return TableWorkResult(std::move(lost));
}

PreparedEdit prepare_table_apply(Json step, std::string text, bool header_row, bool edited,
                                 TableProgress* progress) {
    PreparedEdit out;
    try {
        step.erase("win");
        if (edited) out.refusal = take_table_text(step, text, header_row, progress);
        // take_table_text returns no refusal for a stop either, so the stop is asked for
        // separately. It is read once, and both steps below go by the same answer.
        const bool stop = progress != nullptr && progress->stop_requested();
        if (!out.refusal && !stop) {
            const Json* rows = json_find(step, "rows");
            // Needed mainly for an unedited table, whose rows did not pass through
            // take_table_text.
            if (rows == nullptr || !rows->is_array() || rows->empty())
                out.refusal = std::string(kNoTableRows);
        }
        if (!out.refusal && !stop) {
            // Half of the stage from 500 to 1000, so the bar stands at 750 while the step is
            // normalised.
            if (progress != nullptr) progress->stage(1, 2, 500, 1000);
            auto normalized = normalize_step(step);
            if (normalized) {
                out.normalized = std::move(*normalized);
                step = Json();
            } else {
                out.refusal = std::move(normalized.error().message);
            }
        }
    } catch (const std::bad_alloc&) {
        // A refusal must not come with a normalised step, even if memory ran out after it was set.
        out.normalized.reset();
        out.refusal = kTableOutOfMemory;
    }
    // Placed after the catch so that the step and the text go back to the editor on a refusal as
    // well. The parser only had a view of the text, so it is still whole.
    out.step = std::move(step);
    out.table_text = std::move(text);
    if (progress != nullptr) progress->stage(1, 1, 0, 1000);
    return out;
}

bool table_apply_on_worker(const StepEditor& editor) {
    if (editor.kind != "data_start") return false;
    // An edited table is judged by its text, because the step still holds the rows from before the
    // edit.
    if (editor.table_edited) return editor.table_text.size() >= kInlineTableText;
    const Json* rows = json_find(editor.step_json, "rows");
    if (rows == nullptr || !rows->is_array()) return false;
    std::size_t cells = 0;
    for (const Json& row : *rows) {
        cells += row.is_array() ? row.size() : 1;
        // Counting ends as soon as the limit is reached: 4000 rows of 5 cells make 20000 and go to
        // the worker, 3999 such rows do not. The header is not counted.
        if (cells >= kInlineTableCells) return true;
    }
    return false;
}

void start_table_load(StepEditor& editor, const std::filesystem::path& path) {
    // The body owns a copy of the path and never touches the editor, which belongs to the main
    // thread.
    auto work = TableWork::start(
        TableWorkKind::Load,
        [path](TableProgress& progress) { return TableWorkResult(load_table(path, &progress)); },
        [] { request_ui_repaint(); });
    if (!work) {
        editor.error_text = std::string(capture_start_failed_text) + work.error().full_text();
        return;
    }
    editor.error_text.reset();
    editor.table_work = std::move(*work);
}

void start_table_apply(StepEditor& editor) {
    // While the worker runs, the editor holds an empty object and an empty text in place of these
    // two.
    Json step = std::exchange(editor.step_json, Json::object());
    std::string text = std::exchange(editor.table_text, std::string());
    // The body owns both until it answers; a thread that does not start hands them back.
    auto handed = std::make_shared<std::pair<Json, std::string>>(std::move(step), std::move(text));
    auto work = TableWork::start(
        TableWorkKind::Apply,
        [handed, header_row = editor.header_row, edited = editor.table_edited](TableProgress& progress) {
            return TableWorkResult(prepare_table_apply(std::move(handed->first), std::move(handed->second),
                                                       header_row, edited, &progress));
        },
        [] { request_ui_repaint(); });
    if (!work) {
        // The body has not run in this case, so the pair still holds everything that was put in.
        editor.step_json = std::move(handed->first);
        editor.table_text = std::move(handed->second);
        editor.error_text = std::string(capture_start_failed_text) + work.error().full_text();
        return;
    }
    editor.error_text.reset();
    editor.table_work = std::move(*work);
}

}  // namespace tav::ui
