/*
 * Carries the small shared steps of engine work: events to the window, toasts, the unsaved mark,
 * log lines and questions. A question is split in two: ask_question stores a continuation under an
 * id, and answer_engine_question later finds it by that id and runs it.
 */
#include "engine/engine.h"

namespace tav {

void notify(Engine& engine, AppEvent event) {
    if (engine.notifier) engine.notifier->notify(std::move(event));
}

void show_toast(Engine& engine, std::string text, std::uint64_t ms) {
    // An overlay thread that has ended takes nothing; the window shows the
    // message instead, so errors never vanish.
    if (engine.overlay && engine.overlay->sender.send(overlay_msg::Toast{text, ms})) return;
    // The overlay was sent a copy of the text, so the original is still whole here.
    notify(engine, app_event::Toast{std::move(text), ms});
}

void mark_dirty(Engine& engine) {
    engine.dirty = true;
    engine.last_change = engine.now();
    ++engine.change_count;
    notify(engine, app_event::Refresh{});
}

void append_log_line(Engine& engine, std::string text) {
    append_log_line(engine.run_log, std::move(text), engine.platform->wall_now());
}

std::uint64_t ask_question(Engine& engine, app_event::Ask question, QuestionContinuation continuation) {
    const std::uint64_t id = engine.next_question_id++;
    engine.pending_questions.insert_or_assign(id, std::move(continuation));
    question.question_id = id;
    notify(engine, std::move(question));
    return id;
}

void answer_engine_question(Engine& engine, std::uint64_t question_id, const QuestionAnswer& answer) {
    const auto it = engine.pending_questions.find(question_id);
    if (it == engine.pending_questions.end()) return;
    // Taken out and erased before it runs: a continuation may ask a new question, and that
    // insertion could invalidate the iterator.
    QuestionContinuation continuation = std::move(it->second);
    engine.pending_questions.erase(it);
    if (continuation) std::move(continuation)(engine, answer);
}

}  // namespace tav
