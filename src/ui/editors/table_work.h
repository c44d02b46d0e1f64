#pragma once
// The step editor's long table work on a thread of its own, so that both windows keep
// drawing: reading a table file for "CSV 파일 열기", and preparing a large table for
// Apply (the edited text parsed, the step checked and normalised) so that the engine
// lock is taken only to insert it. The editor polls the work every frame; dropping it
// asks it to stop and waits for its end. Started, polled and dropped on the main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "core/error.h"
#include "core/json.h"
#include "core/thread.h"
#include "ui/editors/table_data.h"

namespace tav::ui {

struct StepEditor;

enum class TableWorkKind : std::uint8_t { Load, Apply };

// What Apply's preparation hands back. The editor's step comes back in `step`, except
// once `normalized` holds it in the form the engine takes (the table is then held
// once); the text box always comes back.
struct PreparedEdit {
    Json step;
    std::string table_text;
    std::optional<Json> normalized;
    std::optional<std::string> refusal;  // for the error line
};

using TableWorkResult = std::variant<Result<LoadedTable>, PreparedEdit>;

class TableWork {
  public:
    using Body = std::move_only_function<TableWorkResult(TableProgress&)>;

    // Starts `body` on "tavrune-table"; `wake` asks the window for a frame once it ends.
    // The error's message is the thread's failure text.
    static Result<std::unique_ptr<TableWork>> start(TableWorkKind kind, Body body, std::function<void()> wake,
                                                    ThreadStarter& starter = system_thread_starter());
    ~TableWork();
    TableWork(const TableWork&) = delete;
    TableWork& operator=(const TableWork&) = delete;

    [[nodiscard]] TableWorkKind kind() const { return kind_; }
    [[nodiscard]] std::uint32_t permille() const { return progress_->permille(); }
    [[nodiscard]] bool finished() const { return thread_.finished(); }
    // Asks the work to stop; it still answers, soon, with what it was handed.
    void cancel() { stop_.request_stop(); }
    [[nodiscard]] bool cancelled() const { return stop_.stop_requested(); }
    // The body's answer once it has finished (none before); a body that failed answers
    // with `fault` for the error line.
    std::optional<TableWorkResult> take();

  private:
    explicit TableWork(TableWorkKind kind) : kind_(kind) {}

    TableWorkKind kind_;
    std::stop_source stop_;
    std::shared_ptr<TableProgress> progress_ = std::make_shared<TableProgress>(stop_.get_token());
    JoinHandle<TableWorkResult> thread_;
};

// Apply's preparation of a table-loop step, on any thread: "win" dropped, the edited
// text parsed into the step, the step checked and normalised. A stop gives everything
// back unchanged in substance and neither a refusal nor a normalised step.
[[nodiscard]] PreparedEdit prepare_table_apply(Json step, std::string text, bool header_row, bool edited,
                                               TableProgress* progress = nullptr);

// Whether Apply of the editor's table goes to a worker: a table of many cells, or a
// long edited text.
[[nodiscard]] bool table_apply_on_worker(const StepEditor& editor);

// Starts reading the file for the editor; a thread that cannot start says so on the
// error line.
void start_table_load(StepEditor& editor, const std::filesystem::path& path);

// Starts Apply's preparation with the editor's step and text box handed to the worker.
void start_table_apply(StepEditor& editor);

}  // namespace tav::ui
