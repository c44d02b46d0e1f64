// Each kind's form of the step editor, its error line and buttons, and the checks a
// step passes before it goes to the engine.
#include "ui/editors/step_editor_form.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/text.h"
#include "core/utf8.h"
#include "steps/normalize.h"
#include "ui/editors/capture_controls.h"
#include "ui/editors/field_widgets.h"
#include "ui/editors/form_parts.h"
#include "ui/editors/table_data.h"
#include "ui/main_app/main_app.h"
#include "ui/theme/context.h"
#include "ui/theme/fields.h"
#include "ui/theme/layout.h"
#include "ui/theme/scroll_area.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

using editor_parts::plain_label;
using editor_parts::row_label;

// Draws the editor's rows for one step kind and, separately, checks the finished step. Each frame
// kind_rows picks one form by editor.kind; its widgets write straight into editor.step_json, and
// whatever needs a file dialog, a capture or the engine comes back as an EditorAction.
// step_editor_form adds the error line and the two buttons, whose clicks replace the kind's
// action, and draw_step_editor_form_frame wraps that in the scroll area and measures its height.
// check_step_edit works on the same step_json at Apply time and returns the first refusal it
// meets.
constexpr Color kFormFill = Color::hex(0x0B0B0D);

constexpr std::array<ChoiceOption, 3> kMouseButtons = {
    {{"left", "왼쪽"}, {"right", "오른쪽"}, {"middle", "가운데"}}};
constexpr std::array<ChoiceOption, 6> kMouseActions = {{{"click", "클릭"},
                                                        {"double", "더블클릭"},
                                                        {"down", "누르기"},
                                                        {"up", "떼기"},
                                                        {"move", "이동"},
                                                        {"scroll", "휠"}}};
constexpr std::array<ChoiceOption, 3> kKeyActions = {
    {{"down", "누르기"}, {"up", "떼기"}, {"tap", "누르고 떼기"}}};
constexpr std::array<ChoiceOption, 2> kUntil = {
    {{"match", "이 색이 될 때까지"}, {"differ", "이 색이 아니게 될 때까지"}}};
constexpr std::array<ChoiceOption, 3> kConditions = {
    {{"pixel", "화면 색"}, {"window", "창 존재"}, {"image", "이미지"}}};

// Measures at size 14 in the theme's font without drawing, so callers can reserve room before the
// label exists.
float label_width(std::string_view text) {
    return measure_text(theme_font(ui_state().style, 14), text).x;
}

// A radio group that moves options to a new line when they do not fit.
void wrapping_choices(Json& step, std::string_view key, std::span<const ChoiceOption> options, WrapRow& row) {
    const ImGuiStyle& s = ImGui::GetStyle();
    for (const ChoiceOption& option : options) {
        // The row needs the option's width before it is drawn: the radio mark (one frame height),
        // the inner gap and the label.
        row.next(ImGui::GetFrameHeight() + s.ItemInnerSpacing.x + label_width(option.label));
        // Options go in one at a time so that a line break can fall between any two; they still
        // form one group because they all write the same key.
        edit_choice_key(step, key, std::span<const ChoiceOption>(&option, 1));
    }
}

// Counts a last line with or without its line feed: "a\nb" has one feed and gives 2, "a\nb\n"
// gives 3 less 1, also 2. A lone line feed is one empty line, and empty text is 0.
std::size_t table_line_count(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t lines = static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1;
    if (text.ends_with('\n')) --lines;
    return lines;
}

EditorAction key_form(StepEditor& editor, MainApp& app, const EditorDesktop& desktop) {
    draw_key_capture_row(editor, app, desktop);
    centre_row(design(222));
    edit_choice_key(editor.step_json, "action", kKeyActions);
    edit_decimal_key(editor.step_json, "hold", "누르고 있는 시간", 0.0);
    ImGui::SameLine();
    row_label("초  (0 = 설정값 사용)");
    return {};
}

EditorAction text_form(StepEditor& editor) {
    plain_label("입력할 문자열");
    edit_string_key(editor.step_json, "text", true);
    edit_bool_key(editor.step_json, "seq", "$를 반복 번호로 바꾸기");
    edit_bool_key(editor.step_json, "paste", "클립보드로 붙여넣기");
    return {};
}

// Shows the stored seconds and writes them back only after an edit, so opening and closing the
// form leaves the step's number as it was.
EditorAction delay_form(StepEditor& editor) {
    row_label("시간 지연 (초)");
    ImGui::SameLine();
    const Json* v = json_find(editor.step_json, "sec");
    // A missing "sec", or one that does not read as a number, is shown as 1.0; the step itself is
    // not touched by that.
    double value = v != nullptr ? json_number_as_f64(*v).value_or(1.0) : 1.0;
    // The focus request applies to the widget submitted next, so it has to stand before the number
    // field. Clearing the flag makes it happen once; otherwise the field would take the focus back
    // every frame.
    if (editor.focus_first_field) {
        ImGui::SetKeyboardFocusHere();
        editor.focus_first_field = false;
    }
    const Response r = themed_number_field(NumberField{.id = "sec",
                                                       .value = &value,
                                                       .min = 0,
                                                       .max = 86400,
                                                       .speed = 0.1f,
                                                       .format = decimals_format(value)},
                                           design(72.8f));
    // The ring of the "취소" button, while the field has keyboard focus.
    if (r.has_focus && !r.focus_visible) draw_focus_ring(r.rect);
    // The clamp holds the stored value to 0 to 86400 seconds, one day, whatever the field hands
    // back: 90000 is stored as 86400.
    if (r.changed) editor.step_json["sec"] = json_float(std::clamp(value, 0.0, 86400.0));
    return {};
}

// Order matters here: the action is read before and after its radio group to notice a change made
// in this very frame, and the rows below are chosen from the new value.
EditorAction mouse_form(StepEditor& editor, MainApp& app) {
    edit_choice_key(editor.step_json, "button", kMouseButtons);
    const std::string action_before = json_get_str(editor.step_json, "action");
    {
        WrapRow row;
        wrapping_choices(editor.step_json, "action", kMouseActions, row);
    }
    const std::string action = json_get_str(editor.step_json, "action");
    // A move or wheel turn stores no button; an action that presses one gets the left
    // button rather than staying a move in disguise.
    const bool presses = action == "click" || action == "double" || action == "down" || action == "up";
    const std::string button = json_get_str(editor.step_json, "button");
    // Only the three values the button group offers count as a button; an empty or unknown text
    // does not.
    const bool pressable =
        std::ranges::any_of(kMouseButtons, [&](const ChoiceOption& o) { return o.value == button; });
    // Runs only in the frame the action changes. Going from "move" with no button to "click" sets
    // "left", while going from "click" to "double" with "right" keeps "right". A stored step that
    // is merely opened is left alone.
    if (action != action_before && presses && !pressable) {
        editor.step_json["button"] = "left";
    }
    if (action == "scroll") {
        edit_int_key(editor.step_json, "amount", "휠 양", kWheelNotchesDefault, -2147483648LL, 2147483647LL);
    }
    edit_bool_key(editor.step_json, "here", "현재 커서 위치 사용");
    // Read after the checkbox has been drawn, so ticking it hides the point panel in the same
    // frame. Anything but a stored true keeps the panel.
    const Json* here = json_find(editor.step_json, "here");
    if (here != nullptr && here->is_boolean() && here->get<bool>()) return {};
    return draw_point_panel(editor, app.settings, false);
}

// The browse button only reports BrowseProgram; the rows after it are still drawn in that frame,
// which is why the action is kept and returned at the end.
EditorAction run_form(StepEditor& editor) {
    EditorAction action;
    {
        WrapRow row;
        row.next(label_width("프로그램·문서·URL"));
        row_label("프로그램·문서·URL");
        // The button's size is asked for in advance so that the row can wrap before it is drawn.
        row.next(theme_button_size("찾아보기", 32).x);
        if (theme_button("찾아보기", 32, false).clicked) action = {EditorActionCode::BrowseProgram, 0};
    }
    edit_string_key(editor.step_json, "cmd", false);
    row_label("인수");
    ImGui::SameLine();
    edit_string_key(editor.step_json, "args", false);
    edit_bool_key(editor.step_json, "wait", "종료할 때까지 기다리기");
    return action;
}

EditorAction call_form(StepEditor& editor, MainApp& app) {
    plain_label("실행할 매크로");
    // The combo edits a local copy that is written back every frame, changed or not, so "name" is
    // a text in the step once this form has been drawn.
    std::string target = json_get_str(editor.step_json, "name");
    show_call_target_combo(app, editor.macro_index, target);
    editor.step_json["name"] = std::move(target);
    return {};
}

EditorAction activate_form(StepEditor& editor) {
    // The panel's action is held until the timeout row is drawn; returning it at once would make
    // that row vanish for a frame on each click.
    const EditorAction action = draw_window_title_panel(editor);
    edit_decimal_key(editor.step_json, "timeout", "최대 대기 (초)", 5.0);
    return action;
}

EditorAction wait_pixel_form(StepEditor& editor, MainApp& app) {
    const EditorAction action = draw_point_panel(editor, app.settings, true);
    {
        WrapRow row;
        wrapping_choices(editor.step_json, "until", kUntil, row);
        // The label and its field are reserved together, with 80 design units for the field, so
        // they move to a new line as a pair.
        row.next(label_width("최대 대기 (초)") + design(80));
        edit_decimal_key(editor.step_json, "timeout", "최대 대기 (초)", 10.0);
    }
    return action;
}

EditorAction find_image_form(StepEditor& editor) {
    const EditorAction action = draw_image_panel(editor);
    edit_decimal_key(editor.step_json, "timeout", "최대 대기", 10.0);
    ImGui::SameLine();
    row_label("초");
    ImGui::SameLine();
    edit_int_key(editor.step_json, "tol", "허용 오차", kImageTolDefault, 0, 255);
    edit_bool_key(editor.step_json, "click", "찾으면 그 위치를 클릭");
    return action;
}

// The tolerance a condition starts with: the image search's is wider than the colour
// test's.
std::int64_t condition_tolerance(std::string_view cond) {
    // Every condition other than "image", an empty one included, gets the pixel default.
    return cond == "image" ? kImageTolDefault : kPixelTolDefault;
}

// Draws the condition choice, then the one panel that fits it. The old condition is read before
// the radio group so that a switch can carry the tolerance along.
EditorAction if_form(StepEditor& editor, MainApp& app) {
    const std::string cond_before = json_get_str(editor.step_json, "cond");
    {
        WrapRow row;
        wrapping_choices(editor.step_json, "cond", kConditions, row);
        constexpr std::string_view negate = "조건을 반대로 (아니면 실행)";
        row.next(ImGui::GetFrameHeight() + label_width(negate));
        edit_bool_key(editor.step_json, "negate", negate);
    }
    const std::string cond = json_get_str(editor.step_json, "cond");
    // "window" is left out because its panel has no tolerance; the old value waits in the step.
    // Going from pixel to window to image therefore still finds the pixel default at the last
    // switch and replaces it with the image default.
    if (cond != cond_before && cond != "window") {
        // A tolerance still at a condition's default follows the new condition.
        const Json* tol = json_find(editor.step_json, "tol");
        const auto n = tol != nullptr && tol->is_number_integer() ? json_number_as_i64(*tol) : std::nullopt;
        // A missing tolerance is filled in. One that equals either default is taken as never set
        // by hand and follows the condition; another number stays, and so does a value that is not
        // an integer, since an empty n equals neither default.
        if (tol == nullptr || n == condition_tolerance("image") || n == condition_tolerance("pixel")) {
            editor.step_json["tol"] = json_int(condition_tolerance(cond));
        }
    }
    if (cond == "image") {
        const EditorAction action = draw_image_panel(editor);
        edit_int_key(editor.step_json, "tol", "허용 오차", condition_tolerance(cond), 0, 255);
        return action;
    }
    if (cond == "window") return draw_window_title_panel(editor);
    // Reached for "pixel" and also for a condition that is none of the three.
    return draw_point_panel(editor, app.settings, true);
}

// The fields accept the whole signed 32-bit range, zero included; a zero increment is refused
// later, by check_step_edit.
EditorAction loop_form(StepEditor& editor) {
    constexpr std::int64_t lo = -2147483648LL;
    constexpr std::int64_t hi = 2147483647LL;
    // The three fields stand under each other after the widest label.
    float column = 0;
    for (const std::string_view l : {"시작", "끝", "증감"}) column = std::max(column, label_width(l));
    column += ImGui::GetStyle().ItemSpacing.x;
    edit_int_key(editor.step_json, "start", "시작", 1, lo, hi, column);
    edit_int_key(editor.step_json, "stop", "끝", 10, lo, hi, column);
    edit_int_key(editor.step_json, "step", "증감", 1, lo, hi, column);
    return {};
}

// While the table worker runs: what it does, how far it is, and how to stop it.
void table_work_rows(const TableWork& work) {
    const char* doing =
        work.kind() == TableWorkKind::Load ? "표 파일을 읽는 중입니다…" : "표를 적용하는 중입니다…";
    // Permille becomes percent for the text and a fraction for the bar: 450 reads as 45% and fills
    // 0.45. After a cancel the text no longer shows a number, but the bar is still drawn.
    const std::string line =
        work.cancelled() ? std::string("멈추는 중입니다…") : fmt("{} {}%", doing, work.permille() / 10);
    plain_label(line);
    progress_bar(static_cast<float>(work.permille()) / 1000.0f, 6);
    editor_parts::hint_line("Esc 키를 누르면 멈춥니다.");
}

EditorAction data_form(StepEditor& editor) {
    EditorAction action;
    const Response intro =
        wrapped_text("표 데이터  ·  엑셀에서 복사해 아래에 붙여넣거나(Ctrl+V), CSV 파일을 여세요", 14,
                     palette::text, false);
    probe_widget("label", "표 데이터", intro);
    // While the worker runs it holds the step and the text box, so the form stops here and offers
    // nothing that could edit them.
    if (editor.table_work) {
        table_work_rows(*editor.table_work);
        return action;
    }
    const bool text_changed = themed_code_area(editor.table_text).changed;
    const bool header_changed =
        ImGui::Checkbox("첫 줄은 머리글 (그러면 {이름}처럼 이름으로 쓸 수 있습니다)", &editor.header_row);
    {
        Response r = last_item_response(header_changed);
        r.changed = header_changed;
        probe_widget("checkbox", "첫 줄은 머리글", r, editor.header_row);
    }
    // Edited text, or another reading of its first line, no longer matches the file it came from,
    // so "path" goes. table_edited then makes check_step_edit parse the text into the step again.
    if (text_changed || header_changed) {
        editor.step_json.erase("path");
        editor.table_edited = true;
    }
    if (theme_button("CSV 파일 열기", 32, false).clicked) action = {EditorActionCode::OpenTableFile, 0};
    ImGui::SameLine();
    std::size_t lines = table_line_count(editor.table_text);
    // The header line is not a data row: three lines with a header show 2. The test for zero keeps
    // the unsigned count from wrapping when the box is empty.
    if (editor.header_row && lines > 0) --lines;
    row_label(std::to_string(lines) + "행", palette::dim_text, 12);
    const Response hint =
        wrapped_text("블록 안의 문자열 동작에서 {1} {2} … 또는 {머리글이름}이 그 행의 값으로 바뀝니다", 12,
                     palette::dim_text, false);
    probe_widget("label", "블록 안의 문자열 동작", hint);
    return action;
}

EditorAction divider_form(StepEditor& editor) {
    plain_label("구분선 문구");
    edit_string_key(editor.step_json, "text", false);
    return {};
}

// An unknown kind draws no rows and returns no action; the buttons below still appear. A new kind
// needs a branch here as well as an entry in kEditorKinds.
EditorAction kind_rows(StepEditor& editor, MainApp& app, const EditorDesktop& desktop) {
    const std::string_view kind = editor.kind;
    if (kind == "key") return key_form(editor, app, desktop);
    if (kind == "text") return text_form(editor);
    if (kind == "delay") return delay_form(editor);
    if (kind == "mouse") return mouse_form(editor, app);
    if (kind == "run") return run_form(editor);
    if (kind == "call") return call_form(editor, app);
    if (kind == "activate") return activate_form(editor);
    if (kind == "wait_pixel") return wait_pixel_form(editor, app);
    if (kind == "find_image") return find_image_form(editor);
    if (kind == "if_start") return if_form(editor, app);
    if (kind == "loop_start") return loop_form(editor);
    if (kind == "data_start") return data_form(editor);
    if (kind == "divider") return divider_form(editor);
    return {};
}

// The length is tested first, so reading c[0] is in bounds. "#FFaa00" passes; "#fff" and "ffaa00"
// do not.
bool is_hex_colour(std::string_view c) {
    if (c.size() != 7 || c[0] != '#') return false;
    return std::ranges::all_of(c.substr(1), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    });
}

}  // namespace

// Later assignments win: a click on OK replaces the action of the kind's rows, and Cancel replaces
// both, so one action leaves each frame.
EditorAction step_editor_form(StepEditor& editor, MainApp& app, const EditorDesktop& desktop) {
    EditorAction action = kind_rows(editor, app, desktop);
    if (editor.error_text) plain_label(*editor.error_text, palette::danger);
    add_space(round_to_32th(design_points(4)) * pixels_per_point());
    // 180 design units take in the two buttons of 86 each and leave 8 for the gap between them.
    centre_row(design(180));
    if (primary_button("확인", 86, 32, palette::accent).clicked) action = {EditorActionCode::Apply, 0};
    ImGui::SameLine();
    {
        const ImVec2 size(design(86), design(32));
        const bool clicked = ImGui::Button("취소", size);
        Response r = last_item_response(clicked);
        if (ImGui::IsItemFocused() && !ImGui::IsItemActive()) r.has_focus = true;
        if (r.has_focus) draw_focus_ring(r.rect);
        probe_widget("button", "취소", r);
        if (clicked) action = {EditorActionCode::Close, 0};
    }
    return action;
}

FormFrame draw_step_editor_form_frame(StepEditor& editor, MainApp& app, const EditorDesktop& desktop) {
    FormFrame out;
    // The area keeps the window's width: shrunk to its content, it would narrow each frame
    // under rows centred in it until they sat at the left.
    ThemedScrollScope scroll(ScrollArea{.id = "step_editor_form", .auto_shrink_width = false});
    // Taken inside the scroll area, so scrolling shifts this start and the end read below alike
    // and the difference stays the content's height.
    const float start = ImGui::GetCursorScreenPos().y;
    {
        FrameScope frame(theme_frame(ui_state().style, kFormFill, editor.kind == "delay" ? 4 : 16, 12));
        out.action = step_editor_form(editor, app, desktop);
    }
    // The inner block has closed the frame by now. Read inside it, the last item would be the
    // Cancel button instead.
    out.height = ImGui::GetItemRectMax().y - start;
    return out;
}

// The order decides which message is shown when several things are wrong. A step that has been
// refused keeps the changes already made, so calling this again on it must stay harmless.
std::optional<std::string> check_step_edit(StepEditor& editor) {
    Json& step = editor.step_json;
    const std::string_view kind = editor.kind;
    const std::string cond = json_get_str(step, "cond");
    const bool colour_check = kind == "wait_pixel" || (kind == "if_start" && cond == "pixel");

    if (colour_check) {
        std::string c = json_get_str(step, "color");
        if (!is_hex_colour(c)) return "색은 #rrggbb 형식으로 입력하세요.";
        // Digits and "#" pass through unchanged: "#FFAA00" is stored as "#ffaa00".
        std::ranges::transform(c, c.begin(),
                               [](char ch) { return ch >= 'A' && ch <= 'F' ? char(ch - 'A' + 'a') : ch; });
        step["color"] = c;
    }
    // Without this, a title typed before the option was switched off would stay in the step, and
    // build_step_editor would open it as window-relative again.
    if (!editor.win_relative) step.erase("win");

    struct Required {
        std::string_view key;
        std::string_view message;
    };
    // At most one text is required per kind; kinds not named below, such as "delay" or "divider",
    // have none.
    std::optional<Required> required;
    if (kind == "key") {
        required = Required{"key", "추가할 키를 키보드로 누르세요."};
    } else if (kind == "activate" || (kind == "if_start" && cond == "window")) {
        required = Required{"title", "창 제목을 입력하세요."};
    } else if (kind == "find_image" || (kind == "if_start" && cond == "image")) {
        required = Required{"image", "찾을 이미지를 지정하세요."};
    } else if (kind == "run") {
        required = Required{"cmd", "실행할 프로그램·문서·URL을 입력하세요."};
    } else if (kind == "call") {
        required = Required{"name", "실행할 매크로를 선택하세요."};
    }
    // Blanks alone count as missing. Only the tested copy is trimmed; the step keeps the text as
    // typed.
    if (required && trim_unicode(json_get_str(step, required->key)).empty())
        return std::string(required->message);

    // A title is demanded only where coordinates are used: the colour checks, and a mouse step
    // that does not act at the current cursor position.
    if (editor.win_relative) {
        const Json* here = json_find(step, "here");
        const bool here_true = here != nullptr && here->is_boolean() && here->get<bool>();
        if ((colour_check || (kind == "mouse" && !here_true)) &&
            trim_unicode(json_get_str(step, "win")).empty()) {
            return "창 기준 좌표에 사용할 창 제목을 입력하세요.";
        }
    }

    if (kind == "loop_start") {
        const Json* s = json_find(step, "step");
        // Only an integer zero is refused; a negative increment passes, for loops that count down.
        if (s != nullptr && s->is_number_integer() && json_number_as_i64(*s) == 0)
            return "증감 값은 0이 될 수 없습니다.";
    }

    if (kind == "data_start") {
        // An untouched table is not parsed again, so its stored rows go on exactly as they were.
        if (editor.table_edited) {
            if (auto refusal = take_table_text(step, editor.table_text, editor.header_row)) return refusal;
        }
        // Looked up after the parsing, which changes the step; a pointer taken earlier could be
        // stale. A table with a header but no rows is refused too.
        const Json* rows = json_find(step, "rows");
        if (rows == nullptr || !rows->is_array() || rows->empty()) return std::string(kNoTableRows);
    }
    return std::nullopt;
}

}  // namespace tav::ui
