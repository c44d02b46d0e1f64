/*
 * Records the whole macro list with its selection as undo entries and restores it from them.
 * Entries hold their steps through shared pointers to const data, so neighbouring entries share
 * what did not change and an edit adds little memory. A snapshot shows the state at the moment of
 * the call, so it has to be pushed before the edit. undo_or_redo takes an entry from one stack,
 * records the present state on the other and rebuilds engine.macros. set_selection keeps the
 * selected rows within the macro list as it then stands.
 */
#include "engine/undo.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/common_ends.h"
#include "core/text.h"
#include "engine/engine.h"

namespace tav {

namespace {
constexpr std::uint64_t kUndoToastMs = 1100;

// An edit changes one macro, or inserts or removes one, so a macro that is
// already held lies at its own index or next to it in the newest entries. The
// one that shares the most steps gives them to a new copy: an edit inside a
// long macro holds only what it changed anew.
// A step of the state being recorded that is about to be replaced: it moves into
// the entry instead of being copied or compared.
struct TakenStep {
    std::size_t macro = 0;
    std::size_t row = 0;
    // Points into the live macro and is not const, which lets the step be moved out although the
    // snapshot functions see the engine as const. It has to stay valid only for that one call.
    Step* step = nullptr;
};

// Returns an already held macro when nothing in it differs. Otherwise it builds a new one that
// takes its leading and trailing steps from the best matching held macro and copies just the steps
// between.
std::shared_ptr<const HeldMacro> shared_copy(const Macro& macro, std::size_t index,
                                             std::initializer_list<const UndoEntry*> near,
                                             const TakenStep* taken = nullptr) {
    // The largest size_t stands for "no row taken", as no step index can reach it.
    const std::size_t taken_row =
        taken != nullptr && taken->macro == index ? taken->row : std::numeric_limits<std::size_t>::max();
    const HeldMacro* donor = nullptr;
    CommonEnds shared;
    for (const UndoEntry* entry : near) {
        if (entry == nullptr) continue;
        // For index 0 the last candidate wraps round to the largest value, and the bounds test
        // below skips it.
        for (const std::size_t at : {index, index + 1, index - 1}) {
            if (at >= entry->macros.size()) continue;
            const auto& held = entry->macros[at];
            if (!held) continue;
            const CommonEnds ends =
                common_ends(held->steps.size(), macro.steps.size(), [&](std::size_t i, std::size_t j) {
                    // The taken row never counts as equal, so it falls in neither shared end and
                    // is sure to reach the branch that moves it. It also spares comparing its
                    // contents.
                    return j != taken_row && json_equal(*held->steps[i], macro.steps[j]);
                });
            const bool all = ends.front == macro.steps.size() && held->steps.size() == macro.steps.size();
            if (all && held->name == macro.name && json_equal(held->properties, macro.properties))
                return held;
            // A tie keeps the earlier candidate. The donor can be a plain pointer because the
            // entries in "near" own it and outlive this call.
            if (ends.front + ends.back > shared.front + shared.back) {
                donor = held.get();
                shared = ends;
            }
        }
    }
    auto copy = std::make_shared<HeldMacro>(HeldMacro{macro.name, macro.properties, {}});
    const std::size_t n = macro.steps.size();
    copy->steps.reserve(n);
    const auto [front, back] = shared;
    for (std::size_t i = 0; i < n; ++i) {
        if (i < front) {
            copy->steps.push_back(donor->steps[i]);
        } else if (i >= n - back) {
            // Trailing steps are counted from the end, since the two lists may differ in length.
            // If a held macro of 6 steps gained one at row 3, front and back are both 3: row 3 is
            // copied, and row 4 takes donor step 6 - (7 - 4) = 3.
            copy->steps.push_back(donor->steps[donor->steps.size() - (n - i)]);
        } else if (i == taken_row) {
            copy->steps.push_back(std::make_shared<const Step>(std::move(*taken->step)));
        } else {
            copy->steps.push_back(std::make_shared<const Step>(macro.steps[i]));
        }
    }
    return copy;
}

UndoEntry snapshot(const Engine& engine, std::string label, std::initializer_list<const UndoEntry*> near,
                   const TakenStep* taken = nullptr) {
    UndoEntry entry{std::move(label), engine.selected_macro, {}, engine.selected_rows};
    entry.macros.reserve(engine.macros.size());
    for (std::size_t i = 0; i < engine.macros.size(); ++i)
        entry.macros.push_back(shared_copy(engine.macros[i], i, near, taken));
    return entry;
}

Macro restored_macro(const HeldMacro& held) {
    Macro macro{held.name, {}, held.properties};
    macro.steps.reserve(held.steps.size());
    // Each step is copied, not moved, because other entries may share the held one.
    for (const auto& step : held.steps) macro.steps.push_back(*step);
    return macro;
}

const UndoEntry* newest(const std::vector<UndoEntry>& stack) {
    return stack.empty() ? nullptr : &stack.back();
}

void push_entry(Engine& engine, UndoEntry entry) {
    engine.undo_merge_tag.reset();
    if (engine.undo_stack.size() >= kUndoLimit) {
        // Drops the oldest entries until one place is free, so the push below brings the stack to
        // exactly kUndoLimit. Steps that newer entries share with a dropped one live on through
        // their shared pointers.
        engine.undo_stack.erase(engine.undo_stack.begin(),
                                engine.undo_stack.begin() +
                                    static_cast<std::ptrdiff_t>(engine.undo_stack.size() - kUndoLimit + 1));
    }
    engine.undo_stack.push_back(std::move(entry));
    // The redo entries lead on from a state that the new edit departs from, so they are discarded.
    engine.redo_stack.clear();
}

}  // namespace

UndoEntry take_undo_snapshot(const Engine& engine, std::string label) {
    // Both stacks offer a donor, because after an undo the newest redo entry may be the closest to
    // the present state.
    return snapshot(engine, std::move(label), {newest(engine.undo_stack), newest(engine.redo_stack)});
}

void push_undo(Engine& engine, std::string label) {
    push_entry(engine, take_undo_snapshot(engine, std::move(label)));
}

// The caller must assign a new step to the row straight afterwards, since the live one is left
// moved-from. Indexes out of range fall back to an ordinary entry, which moves nothing.
void push_undo_before_replacing(Engine& engine, std::string label, std::size_t macro_index, std::size_t row) {
    if (macro_index >= engine.macros.size() || row >= engine.macros[macro_index].steps.size()) {
        push_undo(engine, std::move(label));
        return;
    }
    const TakenStep taken{macro_index, row, &engine.macros[macro_index].steps[row]};
    push_entry(engine, snapshot(engine, std::move(label),
                                {newest(engine.undo_stack), newest(engine.redo_stack)}, &taken));
}

Result<std::string> undo_or_redo(Engine& engine, bool undo) {
    auto& from = undo ? engine.undo_stack : engine.redo_stack;
    auto& to = undo ? engine.redo_stack : engine.undo_stack;
    if (from.empty()) return fail(undo ? "되돌릴 것이 없습니다" : "다시 실행할 것이 없습니다");

    // The entry is taken off its stack but kept alive here, as it serves as a donor for the
    // snapshot of the present state. That snapshot gets the same label, so undo and redo of one
    // edit read alike.
    UndoEntry entry = std::move(from.back());
    from.pop_back();
    // Entries only move between the stacks, so together they stay within
    // the limit that push_undo keeps.
    to.push_back(snapshot(engine, entry.label, {&entry, newest(to)}));
    engine.undo_merge_tag.reset();

    std::vector<Macro> restored;
    restored.reserve(entry.macros.size());
    for (const auto& macro : entry.macros) restored.push_back(restored_macro(*macro));
    // Replaces every macro object, so references into the old list are invalid from here on.
    engine.macros = std::move(restored);
    engine.failed_step.reset();
    // Has to follow the replacement above, because the rows are checked against the macros now in
    // the engine.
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
    // Rows out of range are dropped silently, unlike in check_step_selection, which refuses them.
    // For a macro of 3 steps, {5, 2, 0, 2} becomes {0, 2}.
    std::erase_if(rows, [count](std::size_t row) { return row >= count; });
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    engine.selected_macro = macro;
    engine.selected_rows = std::move(rows);
}

std::size_t append_macro(Engine& engine, Macro macro, std::string label) {
    // Pushed before the macro is added, so undoing removes it again. The selection is set only
    // once the new index exists, or set_selection would clear it.
    push_undo(engine, std::move(label));
    engine.macros.push_back(std::move(macro));
    const std::size_t index = engine.macros.size() - 1;
    set_selection(engine, index, {});
    mark_dirty(engine);
    return index;
}

}  // namespace tav
