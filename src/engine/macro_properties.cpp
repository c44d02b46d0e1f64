/*
 * Changes one macro field per call in two stages. read_change first turns the key and raw JSON
 * value into a normalised Change or a refusal text, without touching the engine.
 * apply_macro_properties then compares that with what is stored, arranges the undo entry and only
 * after that writes. Arming a hotkey capture is separate: it sets the capture target and the
 * status text but records no undo entry and does not mark the engine dirty.
 */
#include "engine/macro_properties.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/text.h"
#include "core/utf8.h"
#include "engine/edit_values.h"
#include "engine/engine.h"
#include "engine/live.h"
#include "engine/status.h"
#include "engine/undo.h"
#include "steps/step.h"

namespace tav {

namespace {

constexpr std::string_view kPropertyLabel = "속성 변경";
constexpr std::string_view kHotkeyLabel = "매크로 단축키";
constexpr std::string_view kWrongProperty = "매크로를 다시 선택한 뒤 오른쪽 속성에서 값을 변경하세요.";

// The key to store under can differ from the key edited: "gap" is kept as "repeat_gap".
struct Change {
    std::string stored_key;  // empty for the name
    Json value;
};

std::optional<double> gap_seconds(const Json& value) {
    const std::optional<double> seconds = number_or_decimal_text(value);
    // Must come before the clamp, since std::max would let NaN and infinity through. After it, -2
    // becomes 0 and 1.5 stays.
    if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
    return std::max(*seconds, 0.0);
}

Result<Change> read_change(std::string_view key, const Json& value) {
    if (key == "name") {
        const auto text = json_as_str(value);
        // A value that is not text ends up as an empty name and gets the same refusal as a blank
        // one.
        const std::string_view trimmed = text ? trim_unicode(*text) : std::string_view{};
        if (trimmed.empty()) return fail("매크로 이름을 입력하세요.");
        return Change{"", Json(std::string(trimmed))};
    }
    if (key == "gap") {
        const auto seconds = gap_seconds(value);
        if (!seconds) return fail("반복 간격을 초 단위 숫자로 입력하세요.");
        return Change{"repeat_gap", json_float(*seconds)};
    }
    if (key == "repeat") {
        const auto count = value_as_int(value);
        if (!count) return fail("반복 횟수에 1 이상의 정수를 입력하세요.");
        // Whole numbers below 1 are raised, not refused: 0 and -3 both give 1.
        return Change{"repeat", json_int(std::max<std::int64_t>(*count, 1))};
    }
    if (key == "infinite") return Change{"infinite", Json(value_truthy(value))};
    if (key == "on_error") {
        const auto text = json_as_str(value);
        // An absent text equals neither word, so the dereference below is reached only with a real
        // string.
        if (text != "stop" && text != "skip") return fail(std::string(kWrongProperty));
        return Change{"on_error", Json(std::string(*text))};
    }
    return fail(std::string(kWrongProperty));
}

}  // namespace

Result<void> apply_macro_properties(Engine& engine, std::size_t macro_index, std::string_view key,
                                    const Json& value) {
    if (macro_index >= engine.macros.size()) return fail("매크로를 선택하세요");
    auto change = read_change(key, value);
    if (!change) return std::unexpected(std::move(change.error()));

    Macro& macro = engine.macros[macro_index];
    if (change->stored_key.empty()) {
        // The comparison uses the trimmed name, so " Run " over "Run" records nothing.
        if (macro.name == change->value.get<std::string>()) return {};
    } else if (const Json* current = json_find(macro.properties, change->stored_key);
               current && json_equal(*current, change->value)) {
        return {};
    }

    // A drag on the repeat or gap field sends one change per frame; they all
    // go under the undo entry of the first, or one drag would push every
    // older entry out of the history.
    const std::string tag = fmt("{}:{}", macro_index, key);
    // The tag, such as "2:gap", is not enough on its own. The top undo entry must also still be a
    // property change, as it may have been undone or covered by another kind of edit since.
    const bool merge = engine.undo_merge_tag == tag && !engine.undo_stack.empty() &&
                       engine.undo_stack.back().label == kPropertyLabel;
    if (merge) {
        // A merged change skips push_undo, so the redo entries, which no longer follow from the
        // present state, are dropped here.
        engine.redo_stack.clear();
    } else {
        push_undo(engine, std::string(kPropertyLabel));
        engine.undo_merge_tag = tag;
    }

    if (change->stored_key.empty()) {
        macro.name = change->value.get<std::string>();
    } else {
        set_macro_property(macro, change->stored_key, std::move(change->value));
    }
    mark_dirty(engine);
    ++engine.property_change_count;
    return {};
}

Result<void> begin_or_clear_macro_hotkey(Engine& engine, std::size_t macro_index, bool begin) {
    if (macro_index >= engine.macros.size()) return fail("매크로를 선택하세요");
    if (begin) {
        // A capture another view was waiting on, or an outcome it has not
        // taken yet, would otherwise be served later by a key meant here.
        cancel_pending_captures(engine);
        engine.capture_target = capture_target::MacroHotkey{macro_index};
        set_status_text(engine, "매크로 전용 단축키를 누르세요");
        return {};
    }
    Macro& macro = engine.macros[macro_index];
    // Clearing a hotkey that is not there succeeds without an undo entry or a dirty mark.
    if (!json_find(macro.properties, "hotkey")) return {};
    push_undo(engine, std::string(kHotkeyLabel));
    macro.properties.erase("hotkey");
    mark_dirty(engine);
    return {};
}

}  // namespace tav
