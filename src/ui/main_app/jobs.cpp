// The window's job builders and its side of the engine's questions. Builders only
// queue; the frame logic runs the jobs under the engine lock. A command's refusal
// (no name, nothing selected, an open block) becomes the job's text for the user.
#include "engine/macro_properties.h"
#include "engine/step_commands.h"
#include "engine/undo.h"
#include "ui/main_app/app_logic.h"

namespace tav::ui {

// Wraps the window's requests in jobs and holds the engine's questions until the user answers
// them. Each builder passes through queue_job, so without an engine nothing is queued. Jobs run
// after the builder has returned, so they capture their data by value and get the engine as an
// argument. A text they return is shown to the user, and an empty optional means there is nothing
// to say. Questions are kept in order of arrival and answered from the front.
void queue_job(MainApp& app, UiJob job) {
    // The preview has nothing to run a job against.
    if (!app.has_engine()) return;
    app.jobs.push_back(std::move(job));
}

void queue_redo_job(MainApp& app) {
    queue_job(app, [](Engine& engine) -> std::optional<std::string> {
        // The false asks for redo instead of undo.
        if (auto redone = undo_or_redo(engine, false); !redone) return redone.error().message;
        return std::nullopt;
    });
}

void queue_rename_macro_job(MainApp& app, std::string new_name, std::size_t macro_index) {
    queue_job(app,
              [new_name = std::move(new_name), macro_index](Engine& engine) -> std::optional<std::string> {
                  // The name is changed as a macro property, so it travels as a JSON value; only a
                  // failure yields a text.
                  if (auto renamed = apply_macro_properties(engine, macro_index, "name", Json(new_name));
                      !renamed) {
                      return renamed.error().message;
                  }
                  return std::nullopt;
              });
}

void queue_step_memo_job(MainApp& app, std::string memo, std::size_t macro_index,
                         std::vector<std::size_t> rows) {
    // The job is mutable so that it can move its captures into the command, which works because a
    // job runs only once.
    queue_job(app,
              [memo = std::move(memo), macro_index,
               rows = std::move(rows)](Engine& engine) mutable -> std::optional<std::string> {
                  return set_step_memo_command(engine, std::move(rows), std::move(memo), macro_index);
              });
}

void queue_save_snippet_job(MainApp& app, std::string name, std::size_t macro_index,
                            std::vector<std::size_t> rows) {
    queue_job(app,
              [name = std::move(name), macro_index,
               rows = std::move(rows)](Engine& engine) mutable -> std::optional<std::string> {
                  return save_snippet_command(engine, std::move(rows), std::move(name), macro_index);
              });
}

void queue_delete_steps_job(MainApp& app, std::size_t macro_index, std::vector<std::size_t> rows) {
    // The rows are fixed when the job is queued; a later change of the selection does not affect
    // what is deleted.
    queue_job(app,
              [macro_index, rows = std::move(rows)](Engine& engine) mutable -> std::optional<std::string> {
                  return delete_steps_command(engine, std::move(rows), macro_index);
              });
}

void queue_question(MainApp& app, const app_event::Ask& ask) {
    // initial_input is kept beside input_text because its presence decides whether there is a text
    // field. An empty suggestion still shows one; no suggestion shows none.
    app.questions.push_back(QueuedQuestion{
        .title = ask.title,
        .text = ask.text,
        .buttons = ask.buttons,
        .initial_input = ask.initial_input,
        .question_id = ask.question_id,
        .danger = ask.danger,
        .input_text = ask.initial_input.value_or(std::string()),
    });
    // The window may be hidden in the tray or minimized when the engine asks, and the question is
    // drawn inside it.
    bring_window_up(app);
}

void answer_front_question(MainApp& app, QuestionAnswer answer) {
    if (app.questions.empty()) return;
    // The id is copied first, since pop_front destroys the question that holds it. The question
    // leaves the queue even when queue_job drops the reply for want of an engine.
    const std::uint64_t id = app.questions.front().question_id;
    app.questions.pop_front();
    queue_job(app, [id, answer = std::move(answer)](Engine& engine) -> std::optional<std::string> {
        answer_engine_question(engine, id, answer);
        return std::nullopt;
    });
}

}  // namespace tav::ui
