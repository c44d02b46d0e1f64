#include "engine/undo.h"

#include <algorithm>
#include <utility>

#include "core/text.h"
#include "engine/engine.h"

namespace tav {

namespace {
constexpr std::uint64_t kUndoToastMs = 1100;
}  // namespace

UndoEntry take_undo_snapshot(const Engine& engine, std::string label) {
    return UndoEntry{std::move(label), engine.selected_macro, engine.macros, engine.selected_rows};
}

void push_undo(Engine& engine, std::string label) {
    engine.undo_merge_tag.reset();
    if (engine.undo_stack.size() >= kUndoLimit) {
        engine.undo_stack.erase(engine.undo_stack.begin(),
                                engine.undo_stack.begin() +
                                    static_cast<std::ptrdiff_t>(engine.undo_stack.size() - kUndoLimit + 1));
    }
    engine.undo_stack.push_back(take_undo_snapshot(engine, std::move(label)));
    engine.redo_stack.clear();
}

Result<std::string> undo_or_redo(Engine& engine, bool undo) {
    auto& from = undo ? engine.undo_stack : engine.redo_stack;
    auto& to = undo ? engine.redo_stack : engine.undo_stack;
    if (from.empty()) return fail(undo ? "되돌릴 것이 없습니다" : "다시 실행할 것이 없습니다");

    UndoEntry entry = std::move(from.back());
    from.pop_back();
    // Entries only move between the stacks, so together they stay within
    // the limit that push_undo keeps.
    to.push_back(take_undo_snapshot(engine, entry.label));
    engine.undo_merge_tag.reset();

    engine.macros = std::move(entry.macros);
    engine.failed_step.reset();
    set_selection(engine, entry.selected_macro, std::move(entry.selected_rows));
    mark_dirty(engine);

    const std::string text = fmt("{}: {}", undo ? "되돌림" : "다시 실행", entry.label);
    append_log_line(engine, text);
    show_toast(engine, text, kUndoToastMs);
    return std::move(entry.label);
}

void set_selection(Engine& engine, std::optional<std::size_t> macro, std::vector<std::size_t> rows) {
    if (!macro || *macro >= engine.macros.size()) {
        engine.selected_macro.reset();
        engine.selected_rows.clear();
        return;
    }
    const std::size_t count = engine.macros[*macro].steps.size();
    std::erase_if(rows, [count](std::size_t row) { return row >= count; });
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    engine.selected_macro = macro;
    engine.selected_rows = std::move(rows);
}

std::size_t append_macro(Engine& engine, Macro macro, std::string label) {
    push_undo(engine, std::move(label));
    engine.macros.push_back(std::move(macro));
    const std::size_t index = engine.macros.size() - 1;
    set_selection(engine, index, {});
    mark_dirty(engine);
    return index;
}

}  // namespace tav
