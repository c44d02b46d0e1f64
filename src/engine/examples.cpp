/*
 * Builds two ready-made macros as step lists and adds to the engine those whose names are not yet
 * in its list. The additions of one call share one undo entry, one unsaved mark and one toast. A
 * separate helper appends made-up table rows to a JSON array and touches no engine state.
 */
#include "engine/examples.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/text.h"
#include "engine/engine.h"
#include "engine/undo.h"

namespace tav {

namespace {

constexpr std::uint64_t kExamplesToastMs = 1500;

// The steps of both examples pass through here; the object is taken by value, so canonicalizing in
// place changes only this copy.
Json step(Json object) {
    json_canonicalize(object);
    return object;
}

Macro notepad_date_example() {
    return new_macro("예제 1 · 메모장에 날짜 쓰기",
                     {
                         step({{"type", "run"},
                               {"cmd", "notepad.exe"},
                               {"args", ""},
                               {"wait", false},
                               {"memo", "메모장을 띄운다"}}),
                         step({{"type", "delay"}, {"sec", json_float(1.5)}, {"memo", "뜰 때까지 잠깐"}}),
                         step({{"type", "activate"},
                               {"title", "메모장"},
                               {"exact", false},
                               {"timeout", 5},
                               {"retry", 2},
                               {"memo", "좌표 클릭 대신 창 활성화"}}),
                         step({{"type", "text"},
                               {"text", "오늘도 자동화 성공!"},
                               {"seq", false},
                               {"paste", true},
                               {"memo", "한글은 붙여넣기가 안전"}}),
                     });
}

// The placeholders {거래처} and {금액} in the text step repeat the header cells, and each row has one
// cell per header column. Change them together.
Macro table_list_example() {
    Json rows = Json::array({
        Json::array({"가나상사", "1,200,000"}),
        Json::array({"다라물산", "350,000"}),
        Json::array({"마바유통", "780,000"}),
    });
    return new_macro(
        "예제 2 · 표 반복으로 목록 입력",
        {
            step({{"type", "activate"}, {"title", "메모장"}, {"exact", false}, {"timeout", 5}}),
            step({{"type", "data_start"},
                  {"header", Json::array({"거래처", "금액"})},
                  {"rows", rows},
                  {"path", ""},
                  {"memo", "엑셀에서 복사해 붙여넣어도 된다"}}),
            step({{"type", "text"}, {"text", "{거래처}\t{금액}"}, {"seq", false}, {"paste", true}}),
            step({{"type", "key"}, {"key", "enter"}, {"action", "tap"}}),
            step({{"type", "data_end"}}),
        });
}

}  // namespace

std::vector<Macro> example_macros() {
    std::vector<Macro> out;
    out.push_back(notepad_date_example());
    out.push_back(table_list_example());
    return out;
}

void add_examples(Engine& engine) {
    std::vector<Macro> missing = example_macros();
    // Names are compared exactly, so a renamed example counts as missing and is added again, while
    // any macro that already bears the name keeps the example out.
    std::erase_if(missing, [&](const Macro& example) {
        return std::any_of(engine.macros.begin(), engine.macros.end(),
                           [&](const Macro& m) { return m.name == example.name; });
    });
    // Leaves before the undo entry and the unsaved mark, so a call that adds nothing changes no
    // macros.
    if (missing.empty()) {
        show_toast(engine, "예제가 이미 있습니다", kExamplesToastMs);
        return;
    }
    const std::size_t added = missing.size();
    // Must come before the list grows, so that the entry can hold the macros as they were.
    push_undo(engine, "예제 추가");
    for (auto& example : missing) engine.macros.push_back(std::move(example));
    // The last example added becomes the selected macro, with no rows selected. At least one was
    // added, so size() - 1 cannot wrap.
    set_selection(engine, engine.macros.size() - 1, {});
    mark_dirty(engine);
    show_toast(engine, fmt("예제 {}개를 추가했습니다", added), kExamplesToastMs);
}

void add_examples_command(Engine& engine) {
    add_examples(engine);
}

void sample_table_rows(Json& rows, std::size_t n) {
    std::string number = std::to_string(7 * n);
    // For n = 3, 7n is "21" and three zeros make it "00021". The size test also keeps the unsigned
    // subtraction from wrapping; from n = 14286 on, the number has six digits and stays as it is.
    if (number.size() < 5) number.insert(0, 5 - number.size(), '0');
    rows.push_back(Json::array({fmt("거래처{}", n), fmt("123-45-{}", number), "김민준"}));
}

}  // namespace tav
